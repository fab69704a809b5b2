// The desktop keyring behind CredentialStore: the freedesktop Secret Service
// (gnome-keyring, KWallet) reached through libsecret on the session bus named
// by DBUS_SESSION_BUS_ADDRESS.
//
// Each entry is one item of the default collection, found by the two
// attributes "service" and "entry"; its secret is the UTF-8 text as given.
// Every call is synchronous and may block on the bus; any thread may call it.
// A locked collection is unlocked through the desktop's own prompt, which
// may fail the call when no prompt can be shown.
#pragma once

#include <memory>

#include "platform/credential_store.h"

namespace zv::platform {

// The process's keyring store; shared, built on first use.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace zv::platform
