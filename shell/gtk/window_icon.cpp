/*
 * Turns encoded image bytes into the raw RGBA pixels of a WindowIcon through gdk-pixbuf. The bytes
 * pass through a loader, then a square scaling step, then an alpha step that guarantees four bytes
 * per pixel, and the rows are finally copied out tightly packed. Each stage hands on one
 * reference, which is released before the next failure can return.
 */
#include "shell/gtk/window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace lumenkiln::shell::gtk {

runtime::Expected<WindowIcon, std::string> decode_window_icon(std::span<const std::uint8_t> image, int size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, image.data(), image.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. The error
  // is then already set, so close gets no place to store a second one.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    std::string reason = error != nullptr ? error->message : "the image cannot be read";
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return runtime::Unexpected(std::move(reason));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (decoded == nullptr) {
    g_object_unref(loader);
    return runtime::Unexpected(std::string("the image holds no picture"));
  }
  // The loader owns decoded, so the unscaled case takes its own reference to outlive it.
  GdkPixbuf* scaled = gdk_pixbuf_get_width(decoded) == size && gdk_pixbuf_get_height(decoded) == size
                          ? GDK_PIXBUF(g_object_ref(decoded))
                          : gdk_pixbuf_scale_simple(decoded, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(loader);
  if (scaled == nullptr) return runtime::Unexpected(std::string("the image cannot be scaled"));
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
  g_object_unref(scaled);
  if (rgba == nullptr) return runtime::Unexpected(std::string("the image cannot be converted"));

  WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(rgba);
  icon.height = gdk_pixbuf_get_height(rgba);
  icon.rgba.resize(static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < icon.height; ++y) {
    // Source rows may be padded, so they start stride bytes apart; at width 32 the copy's rows
    // start 128 bytes apart.
    std::memcpy(icon.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(icon.width) * 4,
                pixels + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(icon.width) * 4);
  }
  g_object_unref(rgba);
  return icon;
}

}  // namespace lumenkiln::shell::gtk
