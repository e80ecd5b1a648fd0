// Reporting window changes to the observer, and the watched descriptors.
#include "platform/user/window_observer.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

namespace user {

// Window changes go straight to the one observer, if set, and extra descriptors reach the message
// loop through a single descriptor handed to the screen. watchDescriptor edits the list of watches
// and returns what the screen is to wait on: nothing, a lone descriptor, or an epoll set. When
// that one is readable, descriptorReady uses the same list and set to choose the callbacks to run.
void notifyWindowChange(WindowChange change, HWND window) {
    if (WindowObserver* observer = observerState().observer.get())
        observer->windowChanged(change, window);
}

ObserverState::~ObserverState() {
    if (epoll >= 0)
        ::close(epoll);
}

int watchDescriptor(ObserverState& state, int fd, std::function<void()> onReadable) {
    auto found = std::find_if(state.watches.begin(), state.watches.end(),
                              [&](const DescriptorWatch& watch) { return watch.fd == fd; });
    if (found != state.watches.end()) {
        // A new callback for a watched descriptor also passes here: its fresh entry starts outside
        // the set, and adding a descriptor the set still held would fail.
        if (found->inSet)
            ::epoll_ctl(state.epoll, EPOLL_CTL_DEL, fd, nullptr);
        state.watches.erase(found);
    }
    if (fd >= 0 && onReadable)
        state.watches.push_back({fd, std::move(onReadable), false});
    if (state.watches.empty()) {
        if (state.epoll >= 0)
            ::close(state.epoll);
        state.epoll = -1;
        return -1;
    }
    // A lone descriptor that already joined the set stays behind it: watch 5 and 7, drop 7, and
    // the set is still returned.
    if (state.watches.size() == 1 && !state.watches.front().inSet)
        return state.watches.front().fd;
    if (state.epoll < 0)
        state.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Without a set the screen watches the newest alone, and every
    // callback runs when it is readable.
    if (state.epoll < 0)
        return state.watches.back().fd;
    for (DescriptorWatch& watch : state.watches) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = watch.fd;
        // A descriptor first watched alone joins here once a second one comes. If adding fails,
        // inSet stays false and descriptorReady runs every callback.
        if (!watch.inSet)
            watch.inSet = ::epoll_ctl(state.epoll, EPOLL_CTL_ADD, watch.fd, &event) == 0;
    }
    return state.epoll;
}

void descriptorReady() {
    ObserverState& state = observerState();
    std::vector<int> ready;
    if (state.epoll >= 0 && std::all_of(state.watches.begin(), state.watches.end(),
                                        [](const DescriptorWatch& watch) { return watch.inSet; })) {
        epoll_event events[8];
        // The zero timeout keeps this from blocking. Readiness is level-triggered, so descriptors
        // beyond the eight are reported by a later wait.
        const int count = ::epoll_wait(state.epoll, events, 8, 0);
        for (int i = 0; i < count; ++i)
            ready.push_back(events[i].data.fd);
    } else {
        for (const DescriptorWatch& watch : state.watches)
            ready.push_back(watch.fd);
    }
    for (int fd : ready) {
        // A copy: the callback may stop the watch, and with it the original.
        const auto found =
            std::find_if(state.watches.begin(), state.watches.end(),
                         [&](const DescriptorWatch& watch) { return watch.fd == fd; });
        if (found == state.watches.end())
            continue;
        if (const std::function<void()> onReadable = found->onReadable)
            onReadable();
    }
}

}  // namespace user
