// Finding faces: the face files Debian's packages install, fontconfig's
// answers in this process, and the short-lived process that a cold start
// forks to ask fontconfig and render its faces away from the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/freetype_font.h"

namespace gfx {

// The families one request tries in turn, at one weight.
struct FamilyChoice {
    std::vector<std::string> families;
    FontWeight weight = FontWeight::Normal;
};

// What a lookup found for a family at a weight, keyed by the lower-cased
// family: its face, or nothing when the family is not installed.
using AnswerKey = std::pair<std::string, FontWeight>;
using Answers = std::map<AnswerKey, std::optional<FaceLocation>>;

AnswerKey answerKey(const std::string& family, FontWeight weight);

// The face file of `family` at `weight` where Debian's font packages put the
// substitutes, for a system on which fontconfig has no configuration, and as
// what a cold start guesses; nothing when that file is not there.
std::optional<FaceLocation> knownFace(const std::string& family, FontWeight weight);

// fontconfig holds state of the whole process: this process's own lookups go
// through one configuration, loaded on first use (milliseconds, nearly all of
// it parsing the configuration files) and kept until exit, when fontconfig is
// shut down so that its allocations are released rather than left to the
// leak checker. A start served from the face-file cache, or whose faces a
// look-up process answered, never loads it.
class Fontconfig {
  public:
    static Fontconfig& process();
    ~Fontconfig();
    Fontconfig(const Fontconfig&) = delete;
    Fontconfig& operator=(const Fontconfig&) = delete;

    // The face of `family` at `weight`, if that family is installed: the
    // answer of an earlier call, else fontconfig's now; without a fontconfig
    // configuration, the known face of that family.
    std::optional<FaceLocation> find(const std::string& family, FontWeight weight);

  private:
    Fontconfig() = default;
    bool m_loaded = false;   // the configuration was tried
    bool m_current = false;  // and is fontconfig's current one
    Answers m_answers;       // the matches made so far
};

// A request to be opened soon, and the families it tries.
struct PreparedFace {
    FontRequest request;
    FamilyChoice choice;
    // The face drawn until fontconfig has answered; none: the answer is
    // waited for.
    std::optional<FaceLocation> guess;
};

// Where a test makes the look-up process fail: first thing, and once its
// guesses are sent.
struct LookUpHooks {
    void (*started)() = nullptr;
    void (*guessed)() = nullptr;
};

// A look-up process: forked before the caller starts threads of its own, it
// loads fontconfig's configuration, answers the prepared faces, renders their
// glyphs into the glyph cache and exits. fontconfig's and FreeType's code,
// heap and caches so never enter this process, and the work overlaps this
// process's own start (opening the display, making its windows).
class LookAheadProcess {
  public:
    LookAheadProcess() = default;
    ~LookAheadProcess();
    LookAheadProcess(const LookAheadProcess&) = delete;
    LookAheadProcess& operator=(const LookAheadProcess&) = delete;

    // Starts the process, once; false when it is not started: this process
    // runs threads already, or cannot fork (which is said).
    bool start(const std::vector<PreparedFace>& prepared, const std::string& glyphDirectory,
               const LookUpHooks& hooks);

    // Whether the process was started and its answers have not come yet:
    // what came of the reply so far is read, without waiting.
    bool answering();

    // Whether the answers are yet to be read: the guesses may still be taken.
    bool guessing() const { return m_reply >= 0; }
    // The reply's read end until the answers are read; -1 after.
    int descriptor() const { return m_reply; }

    // The faces the process rendered from the guesses before fontconfig
    // answered, waiting for them if need be; null once the answers have been
    // read, or when the process failed.
    RenderedFaces* guesses();

    // What the process answered for `family` at `weight`, waiting for its
    // answers if need be; nothing when it was not asked, or it failed.
    std::optional<std::optional<FaceLocation>> answered(const std::string& family,
                                                        FontWeight weight);

    // The faces the process rendered, guessed or answered, for the fonts
    // opened from them to take.
    RenderedFaces* rendered();

    // Drops what is left of the renderings: their faces' glyph files hold them.
    void forgetRendered() { m_rendered = RenderedFaces(); }

    // Ends the process's entry in the process table once it has exited.
    void reap();

  private:
    // Far more than a handful of faces' answers and printable glyphs.
    static constexpr std::size_t maxReply = 4u << 20;

    // Reads from the reply until `m_buffer` holds `size` bytes, the reply
    // ends or it passes the largest sound reply; false when it fell short.
    bool readUntil(std::size_t size);

    // Reads the guesses, once; a reply cut short before their end is a
    // failed process.
    void readGuesses();

    // Reads the whole reply; a process that failed is said, and its faces
    // are then looked up in this one.
    void receive();

    // With its reply cut short the process has ended, or is ending: said,
    // and nothing of it is used.
    void failed();

    void closeReply();

    // Waits for the process with `options`; its status once it has ended.
    int wait(int options);

    bool m_started = false;
    pid_t m_pid = -1;
    int m_reply = -1;            // the read end of the reply's pipe, until it is read
    std::string m_buffer;        // the reply as read so far, until decoded
    bool m_guessesRead = false;  // the reply's first part was read
    std::size_t m_guessEnd = 0;  // and ends here in m_buffer
    RenderedFaces m_guesses;     // until the answers are read
    Answers m_answers;
    RenderedFaces m_rendered;
};

}  // namespace gfx
