// Random-input sessions over the real application: a seeded user clicks,
// drags and types anywhere while every invariant of the session is checked
// after each event. The application is started again whenever the user
// closes its frame, until the seed's events are used up.
//
//   TAMSERY_RANDOM_EVENTS   events per seed (default 5000)
//   TAMSERY_RANDOM_SEED_BASE  added to each case's seed (default 0)
// A failure prints the command that replays its seed alone.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/user/window.h"
#include "tests/reliability/app_run.h"
#include "tests/reliability/random_user.h"

namespace reliability {
namespace {

constexpr int seedsPerRun = 20;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

struct SessionOutcome {
    std::size_t events = 0;
    std::size_t runs = 0;
    std::size_t modalRuns = 0;
    std::string failure;  // empty when every check held
};

// A hang never reaches the next idle callback, so no check can fail: a
// watchdog thread waits (bounded) for each event to be taken and, when one
// is not, reports the seed and the last events and ends the process.
class Watchdog {
  public:
    explicit Watchdog(std::uint64_t seed) : m_seed(seed), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void progress(const std::deque<std::string>& recent) {
        std::lock_guard lock(m_mutex);
        ++m_events;
        m_recent = recent;
        m_wake.notify_one();
    }

  private:
    void watch() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const std::uint64_t seen = m_events;
            if (m_wake.wait_for(lock, std::chrono::seconds(60),
                                [&] { return m_done || m_events != seen; })) {
                if (m_done) {
                    return;
                }
                continue;
            }
            std::fprintf(stderr, "seed %llu hangs after event %llu; last events:\n",
                         static_cast<unsigned long long>(m_seed),
                         static_cast<unsigned long long>(m_events));
            for (const std::string& event : m_recent) {
                std::fprintf(stderr, "  %s\n", event.c_str());
            }
            std::fprintf(stderr,
                         "replay: TAMSERY_RANDOM_SEED_BASE=%llu reliability_tests "
                         "--gtest_filter='Seeds/RandomInput.*/0'\n",
                         static_cast<unsigned long long>(m_seed - 1));
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    std::uint64_t m_seed;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_events = 0;
    std::deque<std::string> m_recent;
    bool m_done = false;
    std::thread m_thread;
};

SessionOutcome runSession(std::uint64_t seed, std::size_t events) {
    SessionOutcome outcome;
    RandomUser user(seed);
    Watchdog watchdog(seed);
    std::deque<std::string> recent;  // the last events, for the failure report
    while (outcome.failure.empty() && outcome.events < events) {
        AppRun app;
        SessionChecker checker(app);
        int closeAttempts = 0;
        bool modalSeen = false;
        ++outcome.runs;
        app.onIdle([&] {
            checker.check();
            const bool modal = currentWindows().modal != nullptr;
            if (modal && !modalSeen) {
                ++outcome.modalRuns;
            }
            modalSeen = modal;
            if (outcome.events >= events) {
                // The seed's events are used up: close the modal dialog, then the frame.
                if (++closeAttempts > 20) {
                    throw SessionFailure("the application does not close");
                }
                const Windows now = currentWindows();
                app.screen().requestClose(windowIdOf(now.modal ? now.modal : checker.frame()));
                return;
            }
            recent.push_back(user.injectNext(app.screen()));
            if (recent.size() > 12) {
                recent.pop_front();
            }
            watchdog.progress(recent);
            ++outcome.events;
        });
        std::string failure;
        const int code = app.run(failure);
        if (failure.empty()) {
            failure = checker.endProblem(code);
        }
        if (!failure.empty()) {
            outcome.failure = "after event " + std::to_string(outcome.events) + " (run " +
                              std::to_string(outcome.runs) + "): " + failure + "\nlast events:";
            for (const std::string& event : recent) {
                outcome.failure += "\n  " + event;
            }
        }
    }
    return outcome;
}

class RandomInput : public ::testing::TestWithParam<int> {};

TEST_P(RandomInput, EveryInvariantHoldsAfterEveryEvent) {
    const std::uint64_t base = environmentNumber("TAMSERY_RANDOM_SEED_BASE", 0);
    const std::size_t events = environmentNumber("TAMSERY_RANDOM_EVENTS", 5000);
    const std::uint64_t seed = base + static_cast<std::uint64_t>(GetParam()) + 1;
    const SessionOutcome outcome = runSession(seed, events);
    std::printf("random input: seed %llu: %zu events, %zu runs, %zu modal dialogs\n",
                static_cast<unsigned long long>(seed), outcome.events, outcome.runs,
                outcome.modalRuns);
    EXPECT_EQ(outcome.failure, "")
        << "seed " << seed << " fails; replay it with\n  TAMSERY_RANDOM_SEED_BASE=" << seed - 1
        << " TAMSERY_RANDOM_EVENTS=" << events
        << " reliability_tests --gtest_filter='Seeds/RandomInput.*/0'";
    // A session of any length reaches the modal dialog, not only the frame.
    if (events >= 1000) {
        EXPECT_GT(outcome.modalRuns, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInput, ::testing::Range(0, seedsPerRun));

}  // namespace
}  // namespace reliability
