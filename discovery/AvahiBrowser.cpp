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

// Before a client that failed is made anew.
constexpr auto kRetryInterval = 2000ms;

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
    // reports every change of its record.
    struct Service {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        std::string name, type, domain;
        AvahiServiceResolver* resolver = nullptr;
        std::optional<FoundServer> server;  // none until resolved, or when its record is unfit
    };

    // Touched by the thread alone while it runs.
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiTimeout* connectTimer = nullptr;
    std::list<Service> services;  // in the order found

    mutable locks::Mutex mutex;
    std::vector<FoundServer> found GUARDED_BY(mutex);
    bool stopped GUARDED_BY(mutex) = false;  // `changed` runs no more

    AvahiThread thread;

    Impl(std::uint16_t servicePort, int serviceSlots, std::function<void()> onChange)
        : port(servicePort), slots(serviceSlots), changed(std::move(onChange)) {
        // The first word with the daemon is on the thread too: the caller never waits.
        if (thread.Poll() != nullptr) connectTimer = thread.NewTimer(0ms, OnConnect, this);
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
        connectTimer = nullptr;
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
    }

    static Impl& Of(void* self) { return *static_cast<Impl*>(self); }

    static void OnConnect(AvahiTimeout* timer, void* self) {
        Impl& impl = Of(self);
        impl.thread.Disarm(timer);
        if (impl.client) avahi_client_free(impl.client);
        int error = 0;
        // NO_FAIL: a daemon that starts later is still found.
        impl.client = avahi_client_new(impl.thread.Poll(), AVAHI_CLIENT_NO_FAIL, OnClientState, self, &error);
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

    static void OnBrowse(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* self) {
        Impl& impl = Of(self);
        auto same = [&](const Service& s) {
            return s.interface == interface && s.protocol == protocol && s.name == name && s.type == type &&
                   s.domain == domain;
        };
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                if (std::ranges::any_of(impl.services, same)) break;
                Service& service = impl.services.emplace_back(Service{interface, protocol, name, type, domain, nullptr, std::nullopt});
                service.resolver =
                    avahi_service_resolver_new(avahi_service_browser_get_client(b), interface, protocol, name, type,
                                               domain, AVAHI_PROTO_INET, {}, OnResolve, self);
                break;
            }
            case AVAHI_BROWSER_REMOVE: {
                auto it = std::ranges::find_if(impl.services, same);
                if (it == impl.services.end()) break;
                if (it->resolver) avahi_service_resolver_free(it->resolver);
                impl.services.erase(it);
                impl.Publish();
                break;
            }
            case AVAHI_BROWSER_FAILURE:
                impl.Forget();
                impl.Publish();
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        }
    }

    static void OnResolve(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                          std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        Impl& impl = Of(self);
        auto it = std::ranges::find_if(impl.services, [&](const Service& s) { return s.resolver == r; });
        if (it == impl.services.end()) return;
        if (event == AVAHI_RESOLVER_FOUND) {
            it->server = ReadResolved(Record(address, port, name, txt), impl.port, impl.slots);
        } else {
            // Not resolved in time: nothing to offer, and nothing more to hear from it.
            it->server.reset();
            avahi_service_resolver_free(r);
            it->resolver = nullptr;
        }
        impl.Publish();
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
