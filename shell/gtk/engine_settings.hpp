#pragma once

#include <webkit2/webkit2.h>

namespace lumenkiln::shell::gtk {

// What the page's web view needs of the engine, and no more.
void apply_page_settings(WebKitSettings* settings);

// The web context that serves it: ephemeral, without a resource cache.
WebKitWebContext* new_page_context();

}  // namespace lumenkiln::shell::gtk
