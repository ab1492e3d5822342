// The server's announcement over the Avahi client library. Everything but the
// constructor and SetUsers runs on the announcer's thread.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "AvahiThread.h"
#include "discovery/Discovery.h"

namespace discovery {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Between two updates of users=N, and before a client that failed is made anew.
constexpr auto kUpdateInterval = 1000ms;
constexpr auto kRetryInterval = 2000ms;

// DNS-SD labels hold 63 bytes: a long host name is cut at a character's start.
std::string InstanceName(const std::string& prefix, const char* host) {
    std::string name = prefix + (host ? host : "");
    std::size_t end = std::min<std::size_t>(name.size(), 63);
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

struct Announcer::Impl {
    const std::string prefix;
    const std::uint16_t port;
    const int slots;
    std::atomic<int> users;
    int wakeFd = -1;  // SetUsers wakes the thread through it

    // Touched by the thread alone while it runs.
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiTimeout* connectTimer = nullptr;
    AvahiTimeout* updateTimer = nullptr;
    AvahiWatch* wake = nullptr;
    std::string name;
    int published = -1;  // users=N that the daemon holds; -1: nothing added
    Clock::time_point lastUpdate{};
    bool reported = false;  // the loss is told once

    AvahiThread thread;

    Impl(std::string namePrefix, std::uint16_t servicePort, int serviceSlots, int present)
        : prefix(std::move(namePrefix)), port(servicePort), slots(serviceSlots), users(present) {
        const AvahiPoll* api = thread.Poll();
        if (api == nullptr) {
            Lost("cannot make the Avahi poll");
            return;
        }
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd >= 0) wake = api->watch_new(api, wakeFd, AVAHI_WATCH_IN, OnWake, this);
        updateTimer = api->timeout_new(api, nullptr, OnUpdateDue, this);
        connectTimer = thread.NewTimer(0ms, OnConnect, this);
    }

    void Start(const std::shared_ptr<Impl>& self) {
        if (thread.Poll() != nullptr && !thread.Start(self, [this] { Finish(); })) Lost("cannot start its thread");
    }

    ~Impl() {
        Finish();
        if (wakeFd >= 0) close(wakeFd);
    }

    // Freeing the group withdraws the service (so does the end of the
    // process: the daemon drops what a client leaves).
    void Finish() {
        Drop();
        if (client) avahi_client_free(client);
        client = nullptr;
        if (const AvahiPoll* api = thread.Poll()) {
            if (connectTimer) api->timeout_free(connectTimer);
            if (updateTimer) api->timeout_free(updateTimer);
            if (wake) api->watch_free(wake);
        }
        connectTimer = updateTimer = nullptr;
        wake = nullptr;
    }

    void Lost(const std::string& reason) {
        if (reported) return;
        reported = true;
        ReportLine("not announced on the network", reason);
    }

    AvahiStringList* Txt(int present) const {
        return avahi_string_list_new("txtvers=1", ("users=" + std::to_string(present)).c_str(),
                                     ("slots=" + std::to_string(slots)).c_str(), nullptr);
    }

    void Rename() {
        char* other = avahi_alternative_service_name(name.c_str());
        name = other;
        avahi_free(other);
    }

    // Forgets what the daemon held: it is gone, or will get all anew.
    void Drop() {
        if (group) avahi_entry_group_free(group);
        group = nullptr;
        published = -1;
        if (updateTimer) thread.Disarm(updateTimer);
    }

    void Connect() {
        thread.Disarm(connectTimer);
        Drop();
        if (client) avahi_client_free(client);
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one to appear.
        client = avahi_client_new(thread.Poll(), AVAHI_CLIENT_NO_FAIL, OnClientState, this, &error);
        if (client == nullptr) {
            Lost(avahi_strerror(error));
            thread.Rearm(connectTimer, kRetryInterval);
        }
    }

    void Publish(AvahiClient* c) {
        if (group == nullptr) group = avahi_entry_group_new(c, OnGroupState, this);
        if (group == nullptr) {
            Lost(avahi_strerror(avahi_client_errno(c)));
            return;
        }
        if (!avahi_entry_group_is_empty(group)) return;
        if (name.empty()) name = InstanceName(prefix, avahi_client_get_host_name(c));
        for (;;) {
            const int present = users;
            AvahiStringList* txt = Txt(present);
            int error = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, {},
                                                             name.c_str(), kServiceType, nullptr, nullptr, port, txt);
            avahi_string_list_free(txt);
            if (error == AVAHI_ERR_COLLISION) {  // taken on this host already
                Rename();
                continue;
            }
            if (error < 0) {
                Lost(avahi_strerror(error));
                avahi_entry_group_reset(group);
                return;
            }
            published = present;
            lastUpdate = Clock::now();
            break;
        }
        if (int error = avahi_entry_group_commit(group); error < 0) Lost(avahi_strerror(error));
    }

    // The record follows users, at most once per interval.
    void UpdateUsers() {
        const int present = users;
        if (group == nullptr || published < 0 || present == published) return;
        const auto since = Clock::now() - lastUpdate;
        if (since < kUpdateInterval) {
            thread.Rearm(updateTimer, std::chrono::ceil<std::chrono::milliseconds>(kUpdateInterval - since));
            return;
        }
        AvahiStringList* txt = Txt(present);
        int error = avahi_entry_group_update_service_txt_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, {},
                                                                name.c_str(), kServiceType, nullptr, txt);
        avahi_string_list_free(txt);
        lastUpdate = Clock::now();
        if (error == 0) published = present;
    }

    static Impl& Of(void* self) { return *static_cast<Impl*>(self); }

    static void OnConnect(AvahiTimeout*, void* self) { Of(self).Connect(); }

    static void OnClientState(AvahiClient* c, AvahiClientState state, void* self) {
        Impl& impl = Of(self);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING: impl.Publish(c); break;
            // The host's own name is being settled anew: so is the service, once running.
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                if (impl.group) avahi_entry_group_reset(impl.group);
                impl.published = -1;
                break;
            // The daemon went (or is not there yet); the client waits for it.
            case AVAHI_CLIENT_CONNECTING:
                impl.Drop();
                impl.Lost(avahi_strerror(AVAHI_ERR_NO_DAEMON));
                break;
            // The connection to the bus broke: a new client, a little later.
            case AVAHI_CLIENT_FAILURE:
                impl.Drop();
                impl.Lost(avahi_strerror(avahi_client_errno(c)));
                impl.thread.Rearm(impl.connectTimer, kRetryInterval);
                break;
        }
    }

    static void OnGroupState(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
        Impl& impl = Of(self);
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                impl.reported = false;  // a later loss is told again
                impl.UpdateUsers();
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:  // another host has the name
                impl.Rename();
                avahi_entry_group_reset(g);
                impl.published = -1;
                impl.Publish(avahi_entry_group_get_client(g));
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                impl.Lost(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
                impl.thread.Rearm(impl.connectTimer, kRetryInterval);
                break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING: break;
        }
    }

    static void OnWake(AvahiWatch*, int fd, AvahiWatchEvent, void* self) {
        std::uint64_t count;
        while (read(fd, &count, sizeof count) > 0) {
        }
        Of(self).UpdateUsers();
    }

    static void OnUpdateDue(AvahiTimeout*, void* self) { Of(self).UpdateUsers(); }
};

Announcer::Announcer(std::string namePrefix, std::uint16_t port, int slots, int users)
    : impl_(std::make_shared<Impl>(std::move(namePrefix), port, slots, users)) {
    impl_->Start(impl_);
}

Announcer::~Announcer() { impl_->thread.Quit(); }

void Announcer::SetUsers(int users) {
    if (impl_->users.exchange(users) == users || impl_->wakeFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(impl_->wakeFd, &one, sizeof one);
}

}  // namespace discovery
