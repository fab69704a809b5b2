// The built interface, embedded in the executable.
//
// The definitions are generated at build time from the interface's dist folder
// (tools/embed_assets.cpp); nothing here is committed but this declaration.
// Both functions may be called from any thread; what they return lives for the
// whole process.
#pragma once

#include <span>
#include <string_view>

#include "core/assets.h"

namespace zv::ui_assets {

// Every file of the built interface, brotli-compressed, keyed by its URL path
// without the leading slash; "index.html" is the first entry. Serve it with
// core::serve_asset.
std::span<const core::EmbeddedAsset> table();

// The content-security-policy source token of the inline theme script of
// index.html, quotes included: 'sha256-<Base64 of SHA-256>'. A policy that lists it
// in script-src lets that one script run before the bundle.
std::string_view theme_script_hash();

}  // namespace zv::ui_assets
