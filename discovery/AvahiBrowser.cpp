// The client's list of servers over the Avahi client library. Everything but
// the constructor, Servers and the destructor runs on the browser's thread.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include "AvahiThread.h"
#include "discovery/Discovery.h"
#include "discovery/ResolvedRecord.h"
#include "locks/Mutex.h"
#include "locks/MutexLock.h"

namespace discovery {

using namespace std::chrono_literals;

namespace {

// Before a client that failed is made anew, and before a resolve that gave up
// (the daemon's own time-out, about 5 s) is tried again.
constexpr auto kRetryInterval = 2000ms;
constexpr auto kResolveRetryInterval = 2000ms;

ResolvedRecord Record(const AvahiAddress* address, std::uint16_t port, const char* name, AvahiStringList* txt) {
    ResolvedRecord record;
    if (address != nullptr && address->proto == AVAHI_PROTO_INET) {
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &address->data.ipv4.address, 4);  // network order
        record.ipv4 = bytes;
    }
    record.port = port;
    record.name = name ? name : "";
    for (AvahiStringList* item = txt; item != nullptr; item = avahi_string_list_get_next(item))
        record.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                avahi_string_list_get_size(item));
    std::reverse(record.txt.begin(), record.txt.end());  // the library's lists run from the last string
    return record;
}

}  // namespace

struct Browser::Impl {
    const std::uint16_t port;
    const int slots;
    const std::function<void()> changed;

    // One service as the daemon names it; its resolver stays open and
    // reports every change of its record. One that gave up is made anew
    // while the service stays announced.
    struct Service {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        std::string name, type, domain;
        AvahiServiceResolver* resolver = nullptr;
        std::optional<FoundServer> server;  // none until resolved, or when its record is unfit
        bool early = false;     // known before the daemon's cache had been read
        bool answered = false;  // its first resolve found it or gave up
    };

    // Touched by the thread alone while it runs.
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiTimeout* connectTimer = nullptr;
    AvahiTimeout* resolveTimer = nullptr;
    std::list<Service> services;  // in the order found
    bool cacheRead = false;       // the daemon has told what it knew when browsing began

    mutable locks::Mutex mutex;
    std::vector<FoundServer> found GUARDED_BY(mutex);
    bool stopped GUARDED_BY(mutex) = false;  // `changed` runs no more

    AvahiThread thread;

    Impl(std::uint16_t servicePort, int serviceSlots, std::function<void()> onChange)
        : port(servicePort), slots(serviceSlots), changed(std::move(onChange)) {
        // The first word with the daemon is on the thread too: the caller never waits.
        if (const AvahiPoll* api = thread.Poll()) {
            connectTimer = thread.NewTimer(0ms, OnConnect, this);
            resolveTimer = api->timeout_new(api, nullptr, OnResolveDue, this);
        }
    }

    void Start(const std::shared_ptr<Impl>& self) {
        if (thread.Poll() != nullptr) thread.Start(self, [this] { Finish(); });
    }

    void Stop() {
        {
            locks::MutexLock lock(mutex);
            stopped = true;
        }
        thread.Quit();
    }

    ~Impl() { Finish(); }

    void Finish() {
        Forget();
        if (client) avahi_client_free(client);
        client = nullptr;
        if (connectTimer) thread.Poll()->timeout_free(connectTimer);
        if (resolveTimer) thread.Poll()->timeout_free(resolveTimer);
        connectTimer = resolveTimer = nullptr;
    }

    // Servers the daemon knew at once are offered at once: nothing is offered
    // until its cache has been read and what it held has been resolved (or
    // has given up), so that two servers never show as one for a moment.
    void PublishWhenSettled() {
        if (!cacheRead || std::ranges::any_of(services, [](const Service& s) { return s.early && !s.answered; }))
            return;
        Publish();
    }

    // The servers as a client offers them: one entry for one address and name
    // (a server seen on two interfaces of one address is one server).
    void Publish() {
        std::vector<FoundServer> now;
        for (const Service& service : services)
            if (service.server && std::ranges::find_if(now, [&](const FoundServer& s) {
                                      return s.address == service.server->address && s.name == service.server->name;
                                  }) == now.end())
                now.push_back(*service.server);
        // `changed` only posts: it runs under the lock, so never after Stop.
        locks::MutexLock lock(mutex);
        if (stopped || now == found) return;
        found = std::move(now);
        if (changed) changed();
    }

    void Forget() {
        for (Service& service : services)
            if (service.resolver) avahi_service_resolver_free(service.resolver);
        services.clear();
        if (browser) avahi_service_browser_free(browser);
        browser = nullptr;
        cacheRead = false;
        if (resolveTimer) thread.Disarm(resolveTimer);
    }

    void Resolve(Service& service) {
        service.resolver =
            avahi_service_resolver_new(client, service.interface, service.protocol, service.name.c_str(),
                                       service.type.c_str(), service.domain.c_str(), AVAHI_PROTO_INET, {}, OnResolve,
                                       this);
        if (service.resolver == nullptr) thread.Rearm(resolveTimer, kResolveRetryInterval);
    }

    static Impl& Of(void* self) { return *static_cast<Impl*>(self); }

    static void OnConnect(AvahiTimeout* timer, void* self) {
        Impl& impl = Of(self);
        impl.thread.Disarm(timer);
        if (impl.client) avahi_client_free(impl.client);
        int error = 0;
        // NO_FAIL: a daemon that starts later is still found. Without a system
        // bus there is no client at all: a new one, a little later.
        impl.client = avahi_client_new(impl.thread.Poll(), AVAHI_CLIENT_NO_FAIL, OnClientState, self, &error);
        if (impl.client == nullptr) impl.thread.Rearm(timer, kRetryInterval);
    }

    static void OnResolveDue(AvahiTimeout* timer, void* self) {
        Impl& impl = Of(self);
        impl.thread.Disarm(timer);
        for (Service& service : impl.services)
            if (service.resolver == nullptr) impl.Resolve(service);
    }

    static void OnClientState(AvahiClient* c, AvahiClientState state, void* self) {
        Impl& impl = Of(self);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                if (impl.browser == nullptr)
                    impl.browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType,
                                                             nullptr, {}, OnBrowse, self);
                break;
            case AVAHI_CLIENT_CONNECTING:  // the client waits for the daemon
                impl.Forget();
                impl.Publish();
                break;
            case AVAHI_CLIENT_FAILURE:  // the daemon went: a new client waits for it
                impl.Forget();
                impl.Publish();
                impl.thread.Rearm(impl.connectTimer, kRetryInterval);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING: break;
        }
    }

    static void OnBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* self) {
        Impl& impl = Of(self);
        auto same = [&](const Service& s) {
            return s.interface == interface && s.protocol == protocol && s.name == name && s.type == type &&
                   s.domain == domain;
        };
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                // Announced again: a resolve that gave up is tried at once.
                if (auto it = std::ranges::find_if(impl.services, same); it != impl.services.end()) {
                    if (it->resolver == nullptr) impl.Resolve(*it);
                    break;
                }
                impl.Resolve(impl.services.emplace_back(
                    Service{interface, protocol, name, type, domain, nullptr, std::nullopt, !impl.cacheRead, false}));
                break;
            }
            case AVAHI_BROWSER_REMOVE: {
                auto it = std::ranges::find_if(impl.services, same);
                if (it == impl.services.end()) break;
                if (it->resolver) avahi_service_resolver_free(it->resolver);
                impl.services.erase(it);
                impl.PublishWhenSettled();
                break;
            }
            case AVAHI_BROWSER_FAILURE:
                impl.Forget();
                impl.Publish();
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                impl.cacheRead = true;
                impl.PublishWhenSettled();
                break;
        }
    }

    static void OnResolve(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                          std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        Impl& impl = Of(self);
        auto it = std::ranges::find_if(impl.services, [&](const Service& s) { return s.resolver == r; });
        if (it == impl.services.end()) return;
        it->answered = true;
        if (event == AVAHI_RESOLVER_FOUND) {
            it->server = ReadResolved(Record(address, port, name, txt), impl.port, impl.slots);
        } else {
            // Not resolved in time (or its record went): nothing to offer for
            // now, and a new resolver a little later while it stays announced.
            it->server.reset();
            avahi_service_resolver_free(r);
            it->resolver = nullptr;
            impl.thread.Rearm(impl.resolveTimer, kResolveRetryInterval);
        }
        impl.PublishWhenSettled();
    }
};

Browser::Browser(std::uint16_t port, int slots, std::function<void()> changed)
    : impl_(std::make_shared<Impl>(port, slots, std::move(changed))) {
    impl_->Start(impl_);
}

Browser::~Browser() { impl_->Stop(); }

std::vector<FoundServer> Browser::Servers() const {
    locks::MutexLock lock(impl_->mutex);
    return impl_->found;
}

}  // namespace discovery
