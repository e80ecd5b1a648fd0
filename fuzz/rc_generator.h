// A structure-aware generator of resource scripts for rc_structure_fuzz: the
// input is read as a program of constructs and repetition counts, so a few
// bytes stand for nesting tens of thousands deep, macros expanded on
// thousands of #if lines or a script of thousands of dialogs, which byte
// mutation of small inputs never reaches.
//
// Fuzzing runs at a small scale, for speed: scripts compiled under limits
// hundreds to thousands of times lower than the tool's, so that every limit
// is reached by inputs that take a millisecond, on a thread with a stack of
// 1 MiB, which a recursion left unbounded overflows within 4,000 levels
// (under the sanitizers about 280 bytes a level of ?:), while the deepest
// nesting the compiler accepts takes a tenth of it. Compiling costs about a
// millisecond a KiB under the sanitizers, so most scripts stop at 1.25 KiB,
// room enough to pass every nesting and expansion limit; one input in 32,
// picked by a hash of its bytes so that the same input always makes the same
// script, may grow to 16 KiB, deep enough to overflow that stack. The
// regressions kept for it are replayed at full scale too: scripts of up to
// 4 MiB under the tool's own limits, as the faults were found.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "tools/rc/compiler.h"

namespace fuzz {

struct GeneratorScale {
    std::size_t maxScript;    // for one input in `largeOneIn`
    std::size_t usualScript;  // for the others
    std::size_t largeOneIn;
    rc::PreprocessorLimits limits;
    std::size_t stackSize;  // of the thread that compiles
};

inline GeneratorScale fuzzingScale() {
    return {16u << 10,
            1280,
            32,
            {.inputBytes = 64u << 10,
             .inclusions = 50,
             .outputTokens = 20'000,
             .expansionWork = 2'000,
             .expansionBytes = 16u << 10},
            1u << 20};
}

inline GeneratorScale fullScale() {
    return {4u << 20, 4u << 20, 1, rc::PreprocessorLimits{}, 8u << 20};
}

// The room a script of `data` has at `scale`: the large size for the inputs
// whose FNV-1a hash is a multiple of `largeOneIn`.
inline std::size_t scriptRoom(std::span<const std::uint8_t> data, const GeneratorScale& scale) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t byte : data)
        hash = (hash ^ byte) * 16777619u;
    return hash % std::max<std::size_t>(scale.largeOneIn, 1) == 0 ? scale.maxScript
                                                                  : scale.usualScript;
}

// The input read as choices: a byte at a time, zeros once it is used up.
class Choices {
  public:
    explicit Choices(std::span<const std::uint8_t> data) : m_data(data) {}
    bool done() const { return m_at >= m_data.size(); }
    unsigned next() { return m_at < m_data.size() ? m_data[m_at++] : 0; }
    // A count: from 1 to 32 for every choice but 255, so that most scripts
    // stay small and quick; after 255, an exponent from 6 to 20 and low bits,
    // for counts up to about 2^20.
    std::size_t count() {
        const unsigned choice = next();
        if (choice != 255)
            return 1 + choice % 32;
        const std::size_t base = std::size_t{1} << (6 + next() % 15);
        return base + next() % std::min<std::size_t>(base, 256);
    }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

inline std::string repeat(std::string_view text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

class ScriptGenerator {
  public:
    ScriptGenerator(std::span<const std::uint8_t> data, std::size_t maxScript)
        : m_choices(data), m_maxScript(maxScript) {}

    std::string generate() {
        while (!m_choices.done() && m_script.size() < m_maxScript)
            construct(m_choices.next() % 12);
        return m_script;
    }

  private:
    // How many units of `unitSize` bytes still fit.
    std::size_t fitting(std::size_t wanted, std::size_t unitSize) const {
        const std::size_t room = m_maxScript - std::min(m_maxScript, m_script.size());
        return std::min(wanted, room / std::max<std::size_t>(unitSize, 1));
    }
    void line(const std::string& text) {
        m_script += text;
        m_script += m_lineEnd;
    }
    std::string nextId() { return std::to_string(++m_resources % 60000 + 1); }

    // A nested expression: prefix repeated, an operand, suffix repeated.
    std::string nested(unsigned kind, std::size_t depth) {
        static constexpr std::string_view shapes[][2] = {
            {"0?0:", ""}, {"(", ")"},   {"-", ""},    {"~", ""},
            {"!", ""},    {"1?", ":0"}, {"(1+", ")"}, {"+", ""},
        };
        const auto& shape = shapes[kind % std::size(shapes)];
        depth = fitting(depth, shape[0].size() + shape[1].size());
        return repeat(shape[0], depth) + "1" + repeat(shape[1], depth);
    }

    void construct(unsigned kind) {
        switch (kind) {
            case 0: {  // a deep expression in a statement
                const unsigned shape = m_choices.next();
                line(nextId() + " DIALOG 0,0," + nested(shape, m_choices.count()) + ",1");
                line("BEGIN");
                line("END");
                break;
            }
            case 1: {  // a deep expression on an #if line
                const unsigned shape = m_choices.next();
                line("#if " + nested(shape, m_choices.count()));
                line("#endif");
                break;
            }
            case 2: {  // nested conditional groups
                const std::size_t depth = fitting(m_choices.count(), 16);
                m_script += repeat("#if 1" + m_lineEnd, depth);
                m_script += repeat("#endif" + m_lineEnd, depth);
                break;
            }
            case 3: {  // macros doubling their expansion at each level
                // Up to 16 levels (65,536 expansions), or after 255 the 40
                // that no limit on single expansions would catch.
                const unsigned choice = m_choices.next();
                const std::size_t levels = choice == 255 ? 40 : 1 + choice % 16;
                line("#define D0 1");
                for (std::size_t i = 1; i <= levels; ++i)
                    line("#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + "+D" +
                         std::to_string(i - 1));
                line("#if D" + std::to_string(levels));
                line("#endif");
                break;
            }
            case 4: {  // one long macro used on many #if lines
                const std::size_t body = fitting(m_choices.count(), 2);
                const std::size_t uses = fitting(m_choices.count(), 16 + 2 * m_lineEnd.size());
                line("#define BIG " + repeat("1+", body) + "1");
                m_script += repeat("#if BIG" + m_lineEnd + "#endif" + m_lineEnd, uses);
                break;
            }
            case 5: {  // many dialogs of many buttons, as a large real script
                const std::size_t dialogs = m_choices.count();
                const std::size_t buttons = m_choices.next() % 41;
                const std::size_t perDialog = 40 + 40 * buttons;
                for (std::size_t d = fitting(dialogs, perDialog); d > 0; --d) {
                    line(nextId() + " DIALOG 0, 0, 300, 200");
                    line("BEGIN");
                    for (std::size_t b = 0; b < buttons; ++b)
                        line("  PUSHBUTTON \"Button\", " + std::to_string(1000 + b) +
                             ", 10, 10, 50, 14");
                    line("END");
                }
                break;
            }
            case 6: {  // a long string with escapes
                static constexpr std::string_view pieces[] = {
                    "a", "\\x41", "\\x263A", "\\101", "\"\"", "\xC3\xA9", "\\xC3\\xA9", "\\n",
                };
                const bool wide = m_choices.next() % 2 == 1;
                const std::string_view piece = pieces[m_choices.next() % std::size(pieces)];
                line(nextId() + " DIALOG 0,0,1,1 CAPTION " + (wide ? "L\"" : "\"") +
                     repeat(piece, fitting(m_choices.count(), piece.size())) + "\"");
                line("BEGIN END");
                break;
            }
            case 7: {  // a long line of tokens
                line(nextId() + " DIALOG 0,0,1," + repeat("1+", fitting(m_choices.count(), 2)) +
                     "1 BEGIN END");
                break;
            }
            case 8: {  // a long comment, closed or not
                const bool closed = m_choices.next() % 4 != 0;
                m_script += "/*" + repeat("x", fitting(m_choices.count(), 1)) +
                            (closed ? "*/" : "") + m_lineEnd;
                break;
            }
            case 9: {  // many macro definitions
                const std::size_t count = fitting(m_choices.count(), 24);
                for (std::size_t i = 0; i < count; ++i)
                    line("#define M" + std::to_string(i) + " " + std::to_string(i));
                break;
            }
            case 10: {  // the line ends from here on
                static const std::string ends[] = {"\n", "\r\n", "\r"};
                m_lineEnd = ends[m_choices.next() % 3];
                break;
            }
            default: {  // a style list of many NOT and ~ terms
                const std::size_t depth = fitting(m_choices.count(), 1);
                line(nextId() + " DIALOG 0,0,1,1 STYLE NOT " + repeat("~", depth) + "1 | " +
                     repeat("1|", fitting(m_choices.count(), 2)) + "1");
                line("BEGIN END");
                break;
            }
        }
    }

    Choices m_choices;
    std::size_t m_maxScript;
    std::string m_script;
    std::string m_lineEnd = "\n";
    std::size_t m_resources = 0;
};

inline std::string generateScript(std::span<const std::uint8_t> data, const GeneratorScale& scale) {
    return ScriptGenerator(data, scriptRoom(data, scale)).generate();
}

// A thread with a stack of a given size that runs one piece of work at a
// time for its caller, who waits. Made once: creating a thread for each
// input costs more than compiling most generated scripts.
class StackThread {
  public:
    explicit StackThread(std::size_t stackSize) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        m_started = pthread_create(&m_thread, &attributes, &StackThread::serve, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~StackThread() {
        if (!m_started)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        pthread_join(m_thread, nullptr);
    }
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    // Runs `work` on the thread and waits for it; on this thread when no
    // thread could be made.
    void run(const std::function<void()>& work) {
        if (!m_started) {
            work();
            return;
        }
        std::lock_guard turn(m_caller);
        std::unique_lock lock(m_mutex);
        m_work = &work;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_work == nullptr; });
    }

  private:
    static void* serve(void* argument) {
        auto* self = static_cast<StackThread*>(argument);
        std::unique_lock lock(self->m_mutex);
        for (;;) {
            self->m_wake.wait(lock, [self] { return self->m_work || self->m_stopping; });
            if (!self->m_work)
                return nullptr;
            (*self->m_work)();
            self->m_work = nullptr;
            self->m_wake.notify_all();
        }
    }

    pthread_t m_thread{};
    bool m_started = false;
    std::mutex m_caller;  // one piece of work at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const std::function<void()>* m_work = nullptr;
    bool m_stopping = false;
};

// Runs `work` on a thread with a stack of `stackSize` bytes and waits for it;
// the thread is kept for the next call of that size.
inline void onStackOf(std::size_t stackSize, const std::function<void()>& work) {
    static std::mutex mutex;
    static std::map<std::size_t, std::unique_ptr<StackThread>> threads;
    StackThread* thread = nullptr;
    {
        std::lock_guard lock(mutex);
        std::unique_ptr<StackThread>& slot = threads[stackSize];
        if (!slot)
            slot = std::make_unique<StackThread>(stackSize);
        thread = slot.get();
    }
    thread->run(work);
}

// The generated script compiled at `scale`: output or one positioned
// diagnostic, never both and never neither.
inline std::string checkGeneratedScript(std::span<const std::uint8_t> data,
                                        const GeneratorScale& scale) {
    rc::CompileResult result;
    auto compile = [&] {
        result = rc::compileSource(generateScript(data, scale), "generated.rc", {{}, scale.limits});
    };
    onStackOf(scale.stackSize, compile);
    if (result.error && !result.res.empty())
        return "a diagnostic and output together";
    if (!result.error && result.res.empty())
        return "no diagnostic and no output";
    if (result.error && (result.error->message.empty() || result.error->line < 0 ||
                         result.error->column < 0 || result.error->file.empty()))
        return "a diagnostic without message or position: " + result.error->format();
    return {};
}

}  // namespace fuzz
