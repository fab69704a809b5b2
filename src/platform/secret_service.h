// The desktop keyring behind CredentialStore: the freedesktop Secret Service
// (gnome-keyring, KWallet) reached through libsecret, on a connection of the
// store's own to the session bus that DBUS_SESSION_BUS_ADDRESS names at the
// call (else GLib's default session address). A keyring daemon started again
// on that bus (after a crash) is used from the next call on.
//
// Each entry is one item of the default collection, found by the two
// attributes "service" and "entry"; its secret is the UTF-8 text as given.
// Every call is synchronous and waits on the bus, at most about 3 s for the
// keyring to answer (then it fails with kSecureStoreUnanswered); any thread
// may call it. A locked collection is unlocked through the desktop's own
// prompt, whose wait for the user does not count against that limit; it
// may fail the call when no prompt can be shown.
#pragma once

#include <memory>

#include "platform/credential_store.h"

namespace zv::platform {

// The process's keyring store; shared, built on first use.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace zv::platform
