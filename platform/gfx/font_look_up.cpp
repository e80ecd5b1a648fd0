// Finding faces: the known face files, fontconfig's answers, and the
// look-up process with its reply.
#include "platform/gfx/font_look_up.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/gfx/font_glyph_cache.h"
#include "platform/io/regular_file.h"

namespace gfx {

namespace {

// Where Debian's font packages put the substitutes, for a system on which
// fontconfig has no configuration.
struct KnownFace {
    const char* family;  // lower case
    FontWeight weight;
    const char* file;
};
constexpr KnownFace knownFaces[] = {
    {"liberation sans", FontWeight::Normal,
     "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"},
    {"liberation sans", FontWeight::Normal,
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"liberation sans", FontWeight::Bold,
     "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
    {"liberation sans", FontWeight::Bold,
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
    {"dejavu sans", FontWeight::Normal, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"dejavu sans", FontWeight::Bold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

// fontconfig's best match for `family` at `weight` in `config` (null: the
// current configuration), if that family is installed.
std::optional<FaceLocation> matchFace(FcConfig* config, const std::string& family,
                                      FontWeight weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        weight == FontWeight::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<FaceLocation> location;
    FcChar8* matchedFamily = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // fontconfig always offers something; only the family asked for counts.
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        lowercase(reinterpret_cast<const char*>(matchedFamily)) == lowercase(family)) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        location = FaceLocation{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return location;
}

bool namesFontFolders(FcConfig* config) {
    FcStrList* folders = FcConfigGetFontDirs(config);
    const bool any = folders && FcStrListNext(folders);
    if (folders)
        FcStrListDone(folders);
    return any;
}

// The user's fontconfig configuration with its fonts, loaded without
// complaint (a system without one gets no "Fontconfig error" line but the
// known face files instead); null when there is none.
FcConfig* loadConfiguration() {
    FcConfig* config = FcConfigCreate();
    if (!config)
        return nullptr;
    // Without complaint a missing configuration file is no error, so it
    // shows as a configuration that names no font folder.
    if (FcConfigParseAndLoad(config, nullptr, FcFalse) && namesFontFolders(config) &&
        FcConfigBuildFonts(config))
        return config;
    FcConfigDestroy(config);
    return nullptr;
}

// Each choice's families in turn until one is installed, from `config`, or
// from the known face files where there is no configuration.
void answerChoices(FcConfig* config, const std::vector<FamilyChoice>& choices, Answers& answers) {
    for (const FamilyChoice& choice : choices) {
        for (const std::string& family : choice.families) {
            auto [entry, added] = answers.try_emplace(answerKey(family, choice.weight));
            if (added)
                entry->second = config ? matchFace(config, family, choice.weight)
                                       : knownFace(family, choice.weight);
            if (entry->second)
                break;
        }
    }
}

// The face `choice` gets from `answers`: its first installed family's.
std::optional<FaceLocation> chosenFace(const Answers& answers, const FamilyChoice& choice) {
    for (const std::string& family : choice.families) {
        auto found = answers.find(answerKey(family, choice.weight));
        if (found == answers.end())
            return std::nullopt;
        if (found->second)
            return found->second;
    }
    return std::nullopt;
}

// The look-up process's reply: a line per answer (the lower-cased family,
// "regular" or "bold", then the face index and file, or "-" where the family
// is not installed), then "end". An answer that would break the line format
// is left out, and so looked up again when used.
std::string encodeAnswers(const Answers& answers) {
    std::string reply;
    for (const auto& [key, face] : answers) {
        if (!fitsALine(key.first) || (face && !fitsALine(face->file)))
            continue;
        reply += key.first;
        reply += key.second == FontWeight::Bold ? "\tbold\t" : "\tregular\t";
        reply += face ? std::to_string(face->index) + '\t' + face->file : "-";
        reply += '\n';
    }
    return reply + "end\n";
}

// After the answers' "end" line the reply holds each face the look-up process
// rendered: the length of its glyph cache identity and of its glyph cache
// file (native 32-bit words, as in the file itself), then both.
void appendRendered(std::string& reply, const FreetypeFont& font) {
    const std::string identity = font.identity();
    const std::string file = encodeGlyphCache(identity, font.cached());
    for (const std::string* part : {&identity, &file}) {
        const auto size = static_cast<std::uint32_t>(part->size());
        reply.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    reply += identity;
    reply += file;
}

// The rendered faces after the answers; those after a record cut short are
// lost (and their faces read from the glyph cache or loaded instead).
RenderedFaces decodeRendered(std::string_view rest) {
    RenderedFaces rendered;
    std::uint32_t sizes[2];
    while (rest.size() >= sizeof sizes) {
        std::memcpy(sizes, rest.data(), sizeof sizes);
        rest.remove_prefix(sizeof sizes);
        if (sizes[0] > rest.size() || sizes[1] > rest.size() - sizes[0])
            break;
        rendered[std::string(rest.substr(0, sizes[0]))] = rest.substr(sizes[0], sizes[1]);
        rest.remove_prefix(sizes[0] + sizes[1]);
    }
    return rendered;
}

// The answers of a whole reply; nothing when it is cut short or malformed.
std::optional<Answers> decodeAnswers(std::string_view reply) {
    Answers answers;
    while (!reply.empty()) {
        const std::size_t end = reply.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = reply.substr(0, end);
        reply.remove_prefix(end + 1);
        if (line == "end")
            return reply.empty() ? std::optional(std::move(answers)) : std::nullopt;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() ||
            (fields[1] != "bold" && fields[1] != "regular"))
            return std::nullopt;
        const bool bold = fields[1] == "bold";
        std::optional<FaceLocation> face;
        if (fields.size() == 4) {
            int index = 0;
            const auto [next, error] =
                std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), index);
            if (error != std::errc() || next != fields[2].data() + fields[2].size() ||
                fields[3].empty())
                return std::nullopt;
            face = FaceLocation{std::string(fields[3]), index};
        } else if (fields[2] != "-") {
            return std::nullopt;
        }
        answers[{std::string(fields[0]), bold ? FontWeight::Bold : FontWeight::Normal}] =
            std::move(face);
    }
    return std::nullopt;
}

// Lowers the calling thread to the least share of a processor, which it gets
// in full only where no other thread wants one.
void yieldProcessor() {
    sched_param priority{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &priority);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

// The reply's first part, the guesses: the length of what follows (a native
// 32-bit word), then each guessed face rendered, as appendRendered writes it.
std::string guessSection(const std::string& rendered) {
    const auto size = static_cast<std::uint32_t>(rendered.size());
    std::string section(reinterpret_cast<const char*>(&size), sizeof size);
    return section + rendered;
}

// The look-up process's work. Other threads render the face file each
// prepared face guesses, side by side, and send those glyphs at once for the
// caller to draw with; then this one has fontconfig answer (it would only
// take processors from the guesses and the caller's start before), and the
// answers follow, with each face rendered that fontconfig names and was not
// guessed. The glyph cache is written after the reply, off the caller's path.
[[noreturn]] void runLookUpProcess(int reply, const std::vector<PreparedFace>& prepared,
                                   const std::string& glyphDirectory, const LookUpHooks& hooks) {
    // The caller may have stopped listening; that is no reason to die noisily.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        if (hooks.started)
            hooks.started();
        // The faces guessed and rendered, by request.
        std::vector<std::shared_ptr<FreetypeFont>> guesses(prepared.size());
        bool guessesSent = true;
        // Renders request i's guess into its record, on a FreeType library of
        // its own so that the guesses may render side by side; a guess that
        // fails leaves its request to wait for the answer.
        std::vector<std::string> records(prepared.size());
        const auto renderGuess = [&](std::size_t i) {
            try {
                auto freetype = std::make_shared<FreetypeLibrary>();
                guesses[i] = openFace(freetype, glyphDirectory, *prepared[i].guess,
                                      prepared[i].request, nullptr, true);
                if (guesses[i]) {
                    guesses[i]->renderPrintable();
                    appendRendered(records[i], *guesses[i]);
                }
            } catch (const std::bad_alloc&) {
                guesses[i] = nullptr;
                records[i].clear();
            }
        };
        const auto guess = [&] {
            std::string rendered;
            try {
                {
                    // One thread per guess beyond the first, which renders here.
                    std::vector<std::jthread> helpers;
                    std::optional<std::size_t> first;
                    for (std::size_t i = 0; i < prepared.size(); ++i) {
                        if (!prepared[i].guess)
                            continue;
                        if (!first) {
                            first = i;
                            continue;
                        }
                        try {
                            helpers.emplace_back(renderGuess, i);
                        } catch (const std::system_error&) {
                            renderGuess(i);
                        }
                    }
                    if (first)
                        renderGuess(*first);
                }
                for (const std::string& record : records)
                    rendered += record;
            } catch (const std::bad_alloc&) {
                // What is not sent is drawn once answered.
                rendered.clear();
                std::fill(guesses.begin(), guesses.end(), nullptr);
            }
            const std::string section = guessSection(rendered);
            guessesSent =
                io::writeAll(reply, std::as_bytes(std::span(section.data(), section.size())));
        };
        std::jthread guesser;
        try {
            guesser = std::jthread(guess);
        } catch (const std::system_error&) {
            // Without a second thread nothing is guessed: the caller waits for the answers.
            const std::string none = guessSection({});
            guessesSent = io::writeAll(reply, std::as_bytes(std::span(none.data(), none.size())));
        }
        // The guesses come first: the caller draws with them.
        if (guesser.joinable())
            guesser.join();
        if (hooks.guessed)
            hooks.guessed();
        std::vector<FamilyChoice> choices;
        for (const PreparedFace& face : prepared)
            choices.push_back(face.choice);
        Answers answers;
        answerChoices(loadConfiguration(), choices, answers);
        std::string text = encodeAnswers(answers);
        auto freetype = std::make_shared<FreetypeLibrary>();
        std::vector<std::shared_ptr<FreetypeFont>> fonts;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            const std::optional<FaceLocation> face = chosenFace(answers, prepared[i].choice);
            if (!face)
                continue;
            // A right guess was sent already.
            if (guesses[i] && guesses[i]->location() == *face) {
                fonts.push_back(std::move(guesses[i]));
            } else if (auto font = openFace(freetype, glyphDirectory, *face, prepared[i].request,
                                            nullptr, true)) {
                font->renderPrintable();
                appendRendered(text, *font);
                fonts.push_back(std::move(font));
            }
        }
        const bool sent =
            guessesSent && io::writeAll(reply, std::as_bytes(std::span(text.data(), text.size())));
        ::close(reply);
        // What is left is for the next start: the caller's first paint comes first.
        yieldProcessor();
        for (const auto& font : fonts)
            font->closeFace();
        if (sent)
            status = 0;
    } catch (...) {
        // Said by the caller, which looks the faces up itself.
    }
    // Nothing of the caller's (its buffers, its exit handlers) is the
    // look-up process's to run or flush.
    ::_exit(status);
}

// Whether this process runs one thread alone: a process forked from one that
// runs more may find locks held that no thread of its own will release.
bool runsOneThread() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return false;
    int count = 0;
    for (; tasks != std::filesystem::directory_iterator() && count < 2; tasks.increment(error)) {
        if (error)
            return false;
        ++count;
    }
    return count == 1;
}

}  // namespace

AnswerKey answerKey(const std::string& family, FontWeight weight) {
    return {lowercase(family), weight};
}

std::optional<FaceLocation> knownFace(const std::string& family, FontWeight weight) {
    const std::string name = lowercase(family);
    for (const KnownFace& known : knownFaces) {
        struct stat status {};
        if (known.family == name && known.weight == weight && ::stat(known.file, &status) == 0 &&
            S_ISREG(status.st_mode))
            return FaceLocation{known.file, 0};
    }
    return std::nullopt;
}

Fontconfig& Fontconfig::process() {
    static Fontconfig instance;
    return instance;
}

Fontconfig::~Fontconfig() {
    if (m_current)
        FcFini();
}

std::optional<FaceLocation> Fontconfig::find(const std::string& family, FontWeight weight) {
    if (auto known = m_answers.find(answerKey(family, weight)); known != m_answers.end())
        return known->second;
    if (!m_loaded) {
        m_loaded = true;
        if (FcConfig* config = loadConfiguration()) {
            m_current = FcConfigSetCurrent(config) == FcTrue;
            // The current configuration holds a reference of its own.
            FcConfigDestroy(config);
        }
    }
    if (!m_current)
        return knownFace(family, weight);
    // Kept for the process, as the look-up process's answers are:
    // matching costs more than opening the face from the glyph cache.
    std::optional<FaceLocation> match = matchFace(nullptr, family, weight);
    m_answers.emplace(answerKey(family, weight), match);
    return match;
}

LookAheadProcess::~LookAheadProcess() {
    closeReply();
    if (m_pid > 0)
        wait(0);
}

bool LookAheadProcess::start(const std::vector<PreparedFace>& prepared,
                             const std::string& glyphDirectory, const LookUpHooks& hooks) {
    if (m_started || !runsOneThread())
        return false;
    m_started = true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tamsery: cannot start the font look-up: %s\n", std::strerror(errno));
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        runLookUpProcess(ends[1], prepared, glyphDirectory, hooks);
    }
    const int forkError = errno;
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        std::fprintf(stderr, "tamsery: cannot start the font look-up: %s\n",
                     std::strerror(forkError));
        return false;
    }
    m_pid = pid;
    m_reply = ends[0];
    return true;
}

bool LookAheadProcess::answering() {
    if (m_reply < 0)
        return false;
    char buffer[16384];
    for (pollfd ready{m_reply, POLLIN, 0};
         m_buffer.size() <= maxReply && ::poll(&ready, 1, 0) > 0;) {
        const ssize_t got = ::read(m_reply, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // ended: receive() finds out how
        m_buffer.append(buffer, static_cast<std::size_t>(got));
    }
    std::uint32_t size = 0;
    if (m_buffer.size() < sizeof size)
        return true;
    std::memcpy(&size, m_buffer.data(), sizeof size);
    return m_buffer.size() <= sizeof size + std::size_t{size};
}

RenderedFaces* LookAheadProcess::guesses() {
    if (m_reply < 0)
        return nullptr;
    readGuesses();
    return m_reply >= 0 ? &m_guesses : nullptr;
}

std::optional<std::optional<FaceLocation>> LookAheadProcess::answered(const std::string& family,
                                                                      FontWeight weight) {
    receive();
    auto found = m_answers.find(answerKey(family, weight));
    if (found == m_answers.end())
        return std::nullopt;
    return found->second;
}

RenderedFaces* LookAheadProcess::rendered() {
    receive();
    return &m_rendered;
}

void LookAheadProcess::reap() {
    if (m_pid > 0)
        wait(WNOHANG);
}

bool LookAheadProcess::readUntil(std::size_t size) {
    char buffer[16384];
    while (m_buffer.size() < size && m_buffer.size() <= maxReply) {
        const ssize_t got = ::read(m_reply, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_buffer.append(buffer, static_cast<std::size_t>(got));
    }
    return m_buffer.size() >= size;
}

void LookAheadProcess::readGuesses() {
    if (m_guessesRead)
        return;
    m_guessesRead = true;
    std::uint32_t size = 0;
    if (readUntil(sizeof size)) {
        std::memcpy(&size, m_buffer.data(), sizeof size);
        if (size <= maxReply && readUntil(sizeof size + size)) {
            m_guessEnd = sizeof size + size;
            m_guesses = decodeRendered(std::string_view(m_buffer).substr(sizeof size, size));
            return;
        }
    }
    failed();
}

void LookAheadProcess::receive() {
    if (m_reply < 0)
        return;
    readGuesses();
    if (m_reply < 0)
        return;
    readUntil(maxReply + 1);
    closeReply();
    const std::string_view reply = std::string_view(m_buffer).substr(m_guessEnd);
    const std::size_t end = reply.starts_with("end\n") ? 0 : reply.find("\nend\n");
    if (end != std::string::npos) {
        const std::size_t rest = end == 0 ? 4 : end + 5;
        if (std::optional<Answers> answers = decodeAnswers(reply.substr(0, rest))) {
            m_answers = std::move(*answers);
            m_rendered = decodeRendered(reply.substr(rest));
            // A right guess is not sent again: a request not opened yet
            // takes its rendering from here.
            m_rendered.merge(m_guesses);
            m_guesses.clear();
            m_buffer = std::string();
            return;
        }
    }
    failed();
}

void LookAheadProcess::failed() {
    closeReply();
    m_buffer = std::string();
    m_guesses.clear();
    const int status = wait(0);
    if (WIFSIGNALED(status))
        std::fprintf(stderr,
                     "tamsery: the font look-up process was killed by signal %d; looking "
                     "fonts up in this process\n",
                     WTERMSIG(status));
    else
        std::fprintf(stderr,
                     "tamsery: the font look-up process gave no answer (exit status %d); "
                     "looking fonts up in this process\n",
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void LookAheadProcess::closeReply() {
    if (m_reply >= 0) {
        ::close(m_reply);
        m_reply = -1;
    }
}

int LookAheadProcess::wait(int options) {
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_pid, &status, options);
    while (result < 0 && errno == EINTR);
    // Someone else's wait for any child may have taken it already.
    if (result == m_pid || (result < 0 && errno == ECHILD))
        m_pid = -1;
    return status;
}

}  // namespace gfx
