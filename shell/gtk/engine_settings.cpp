// The engine settings of the one local page this shell shows. The page is
// a small document served from memory: no media, no WebGL or WebAudio, no
// navigation history, no site quirks. Each feature left on costs memory in
// the web process, and the hardware-accelerated renderer most of all (a GL
// stack per process, software-rendered where no GPU is reachable), while a
// page of text, tables and one SVG draws at once without it.
#include "shell/gtk/engine_settings.hpp"

namespace lumenkiln::shell::gtk {

void apply_page_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
}

WebKitWebContext* new_page_context() {
  // Ephemeral: the application keeps nothing of the page on disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One document, loaded once from memory: nothing to gain from caching
  // resources or keeping pages for going back.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace lumenkiln::shell::gtk
