/*
 * Shows one tray icon through either of two outlets and turns clicks on both into the same
 * TrayEventHandler calls. LinuxTrayHost creates a LinuxTrayIcon, whose start() exports a D-Bus
 * object and then watches for the StatusNotifierWatcher. When the watcher appears, the icon
 * registers there and hides its GtkStatusIcon; when it vanishes, or the bus cannot be used, the
 * GtkStatusIcon is shown. Both outlets draw from the same stored picture and tooltip, so a switch
 * between them loses nothing.
 */
#include "platform/linux/tray.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

// Xlib names a type Status; ours is the result type.
#undef Status

#include "embedded/corvalind_resources.hpp"

namespace corvalind::linux_platform {

namespace {

constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
constexpr const char* k_item_interface = "org.kde.StatusNotifierItem";
constexpr const char* k_item_path = "/StatusNotifierItem";

// Must agree with the two callbacks below: on_get_property returns the property types declared
// here, and on_method_call unpacks two integers for each method but Scroll, whose second argument
// is a string.
constexpr const char* k_item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// GTK reports event positions in logical pixels; this factor turns them into physical ones.
// Without a root window it is 1.
int root_scale() {
    GdkWindow* root = gdk_get_default_root_window();
    return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

// Returns a new reference the caller must release, or null when a side is zero or the byte count
// does not fit. For 16 by 16 pixels exactly 1024 bytes are expected.
GdkPixbuf* pixbuf_from_picture(const platform::TrayPicture& picture) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.rgba.size() != std::size_t(picture.width) * picture.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels, so the pixbuf stays valid after the picture changes or goes
    // away. The rows are packed, hence a stride of width * 4.
    GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(picture.width),
                                                  int(picture.height), int(picture.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// StatusNotifierItem pixmaps are ARGB32 in network byte order.
GVariant* pixmap_variant(const std::optional<platform::TrayPicture>& picture) {
    GVariantBuilder pixmaps;
    // The array type is given up front because a missing or ill-sized picture adds no element, and
    // an empty array could not tell its type.
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (picture && picture->rgba.size() == std::size_t(picture->width) * picture->height * 4) {
        std::vector<std::uint8_t> argb(picture->rgba.size());
        // Moves alpha to the front byte by byte, which gives the same order on every host: R, G,
        // B, A of 10, 20, 30, 255 becomes 255, 10, 20, 30.
        for (std::size_t i = 0; i < argb.size(); i += 4) {
            argb[i] = picture->rgba[i + 3];
            argb[i + 1] = picture->rgba[i];
            argb[i + 2] = picture->rgba[i + 1];
            argb[i + 3] = picture->rgba[i + 2];
        }
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        // The @ inserts the finished byte array as it is, and the builder takes over its floating
        // reference.
        g_variant_builder_add(&pixmaps, "(ii@ay)", int(picture->width), int(picture->height), data);
    }
    return g_variant_builder_end(&pixmaps);
}

// Whether an XEmbed tray (a system tray manager) runs on the default screen.
bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    // Under Wayland the GDK display has no Xlib display behind it, so this check must come before
    // the X calls.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    // A tray manager announces itself by owning a selection named after the screen,
    // _NET_SYSTEM_TRAY_S0 for screen 0. No owner means no tray.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

// Hands its own address to the D-Bus and GTK callbacks, so it must stay at one place while they
// are connected. Construction only stores values; start() makes the connections and is meant to
// run once.
class LinuxTrayIcon final : public platform::TrayIcon {
public:
    LinuxTrayIcon(std::string identifier, std::optional<platform::TrayPicture> picture, std::string tooltip,
                  platform::TrayEventHandler handler)
        : m_identifier(std::move(identifier)),
          m_picture(std::move(picture)),
          m_tooltip(std::move(tooltip)),
          m_handler(std::move(handler)) {}

    // The watch, the name and the exported object go before the connection they depend on. Each is
    // checked by itself because start() may have stopped early, leaving the later ids at zero.
    ~LinuxTrayIcon() override {
        if (m_watch_id) g_bus_unwatch_name(m_watch_id);
        if (m_own_id) g_bus_unown_name(m_own_id);
        if (m_bus && m_registration_id) g_dbus_connection_unregister_object(m_bus, m_registration_id);
        if (m_bus) g_object_unref(m_bus);
        if (m_node) g_dbus_node_info_unref(m_node);
        if (m_status_icon) g_object_unref(m_status_icon);
    }

    // The object is exported before its name is requested and before a watcher can hear of it, so
    // a host that reacts at once finds the properties ready. Without a bus or a registration the
    // icon settles on the GtkStatusIcon and sets up no watch.
    void start() {
        GError* err = nullptr;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!m_bus) {
            g_clear_error(&err);
            use_status_icon();
            return;
        }
        m_node = g_dbus_node_info_new_for_xml(k_item_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
        m_registration_id =
            g_dbus_connection_register_object(m_bus, k_item_path, m_node->interfaces[0], &vtable, this, nullptr, &err);
        if (!m_registration_id) {
            g_clear_error(&err);
            use_status_icon();
            return;
        }
        // The process id keeps the names of several running programs apart on the bus; the final 1
        // is fixed.
        m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
        m_own_id = g_bus_own_name_on_connection(m_bus, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                nullptr, nullptr, nullptr);
        // The watcher may come and go (a panel restarting): register with
        // every one that appears, and fall back to the XEmbed tray meanwhile.
        m_watch_id = g_bus_watch_name_on_connection(m_bus, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    on_watcher_appeared, on_watcher_vanished, this, nullptr);
    }

    // The picture is stored first because NewIcon carries no pixels: a host that hears it reads
    // IconPixmap again, which is answered from m_picture. A hidden GtkStatusIcon is updated too,
    // so it is current when the watcher vanishes.
    Status set_picture(const platform::TrayPicture& picture) override {
        m_picture = picture;
        if (m_status_icon) apply_status_icon_picture();
        if (m_bus && m_registration_id) {
            GError* err = nullptr;
            g_dbus_connection_emit_signal(m_bus, nullptr, k_item_path, k_item_interface, "NewIcon", nullptr, &err);
            if (err) {
                Status failed = error(err->message);
                g_error_free(err);
                return failed;
            }
        }
        return {};
    }

private:
    void deliver(platform::TrayEventKind kind, platform::MouseButton button, platform::ButtonState state, double x,
                 double y) {
        if (m_handler) m_handler({kind, button, state, x, y});
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        const std::string_view name = method;
        // The reply goes out before the handler runs, so the calling host does not wait for
        // whatever the handler does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Leaves before the unpacking below, since Scroll's arguments are an integer and a string
        // and do not fit "(ii)".
        if (name == "Scroll") return;
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        // The host passes the click in screen pixels; it reports a completed click.
        const auto button = name == "Activate"      ? platform::MouseButton::Left
                            : name == "ContextMenu" ? platform::MouseButton::Right
                                                    : platform::MouseButton::Middle;
        self->deliver(platform::TrayEventKind::Click, button, platform::ButtonState::Up, x, y);
    }

    // Each value is built when it is asked for, so a request after set_picture gets the new pixels
    // with no cache to refresh.
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                     GError**, gpointer data) {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        const std::string_view name = property;
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(self->m_identifier.c_str());
        if (name == "Title") return g_variant_new_string(self->m_tooltip.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName") return g_variant_new_string("");
        if (name == "IconPixmap") return pixmap_variant(self->m_picture);
        // The tooltip text goes into the title field; the icon name, pixmaps and description stay
        // empty.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(std::nullopt), self->m_tooltip.c_str(), "");
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // The property is of object path type, so it needs a well-formed path even though this
        // item exports no menu. Right clicks arrive through ContextMenu instead.
        if (name == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
        return nullptr;
    }

    // Runs at once if a watcher is already there, and again for each later one, since a new
    // watcher knows nothing of earlier registrations. The fallback icon is hidden, not destroyed,
    // to be shown again quickly. The call has no callback, so a refused registration goes
    // unnoticed here.
    static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (self->m_status_icon) gtk_status_icon_set_visible(self->m_status_icon, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_dbus_connection_call(bus, k_watcher_name, k_watcher_path, k_watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }

    // GDBus also calls this soon after the watch begins if no watcher is running, which is how a
    // desktop without one gets its first icon.
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<LinuxTrayIcon*>(data)->use_status_icon();
    }

    // Serves both press and release. On a double click GDK sends the second plain press first and
    // then a GDK_2BUTTON_PRESS, so the handler gets a Click and then a DoubleClick, both Down,
    // before the last Up.
    static gboolean on_status_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        const auto button = event->button == 1   ? platform::MouseButton::Left
                            : event->button == 3 ? platform::MouseButton::Right
                                                 : platform::MouseButton::Middle;
        const auto kind = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS
                              ? platform::TrayEventKind::DoubleClick
                              : platform::TrayEventKind::Click;
        const auto state = event->type == GDK_BUTTON_RELEASE ? platform::ButtonState::Up : platform::ButtonState::Down;
        const int scale = root_scale();
        // With a scale of 2, a click at logical 100, 20 is delivered as 200, 40, in screen pixels
        // like the D-Bus path.
        self->deliver(kind, button, state, event->x_root * scale, event->y_root * scale);
        return TRUE;
    }

    // May run many times as watchers come and go. The icon is created and its signals connected
    // only on the first run; connecting again would deliver each click twice.
    void use_status_icon() {
        if (!m_status_icon) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            m_status_icon = gtk_status_icon_new();
            gtk_status_icon_set_title(m_status_icon, m_tooltip.c_str());
            gtk_status_icon_set_tooltip_text(m_status_icon, m_tooltip.c_str());
            G_GNUC_END_IGNORE_DEPRECATIONS
            apply_status_icon_picture();
            g_signal_connect(m_status_icon, "button-press-event", G_CALLBACK(on_status_button), this);
            g_signal_connect(m_status_icon, "button-release-event", G_CALLBACK(on_status_button), this);
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(m_status_icon, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!xembed_tray_present() && !m_reported_missing) {
            // Set on the first report, so a panel that restarts repeatedly does not fill the error
            // output.
            m_reported_missing = true;
            std::fprintf(stderr, "corvalind: no tray on this desktop; the tray icon shows when one starts\n");
        }
    }

    // Needs m_status_icon to exist. With no picture, or one that pixbuf_from_picture refuses, the
    // icon keeps what it shows.
    void apply_status_icon_picture() {
        if (!m_picture) return;
        if (GdkPixbuf* pixbuf = pixbuf_from_picture(*m_picture)) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_status_icon_set_from_pixbuf(m_status_icon, pixbuf);
            G_GNUC_END_IGNORE_DEPRECATIONS
            g_object_unref(pixbuf);
        }
    }

    std::string m_identifier;
    // Source of the pixels for both outlets; empty until one is given.
    std::optional<platform::TrayPicture> m_picture;
    std::string m_tooltip;
    platform::TrayEventHandler m_handler;

    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    // Zero means the object is not exported; set_picture then sends no signal.
    guint m_registration_id = 0;
    guint m_own_id = 0;
    guint m_watch_id = 0;
    std::string m_bus_name;
    // Null until the first fallback, then kept until destruction, shown or hidden.
    GtkStatusIcon* m_status_icon = nullptr;
    bool m_reported_missing = false;
};

}  // namespace

LinuxTrayHost::LinuxTrayHost(std::string identifier, WindowLookup find_window)
    : m_identifier(std::move(identifier)), m_find_window(std::move(find_window)) {}

std::optional<platform::TrayPicture> LinuxTrayHost::builtin_picture() {
    auto png = resources::tray_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    GError* err = nullptr;
    // Closing the loader is part of decoding: it flushes the remaining data and reports a
    // truncated image, so the pixbuf counts only if both calls succeed.
    const bool written =
        gdk_pixbuf_loader_write(loader, png.data(), png.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
    // The loader owns this pixbuf, so it is not released here, and the pixels must be copied
    // before the loader is.
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    g_clear_error(&err);
    if (!pixbuf) {
        g_object_unref(loader);
        return std::nullopt;
    }
    platform::TrayPicture picture;
    picture.width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
    picture.height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
    picture.rgba.resize(std::size_t(picture.width) * picture.height * 4);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // Source rows may be padded while the result is packed. An RGB image 22 pixels wide
            // has 66 bytes a row, usually padded to 68, so row 1 starts at 68 here and at 88 in
            // the result.
            const guchar* p = pixels + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(channels);
            std::uint8_t* out = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            // An image without an alpha channel becomes fully opaque.
            out[3] = channels == 4 ? p[3] : 255;
        }
    }
    g_object_unref(loader);
    return picture;
}

// Without a display it fails before anything is built, as the fallback icon needs one. A missing
// bus or tray is not an error: start() reports nothing and falls back.
Result<std::shared_ptr<platform::TrayIcon>> LinuxTrayHost::create_icon(
    const std::optional<platform::TrayPicture>& picture, std::string_view tooltip, platform::TrayEventHandler handler) {
    if (!gdk_display_get_default()) return error("no display for the tray icon");
    auto icon = std::make_shared<LinuxTrayIcon>(m_identifier, picture, std::string(tooltip), std::move(handler));
    icon->start();
    return std::shared_ptr<platform::TrayIcon>(std::move(icon));
}

// GTK sizes are logical, so 300 by 200 at a scale of 2 gives 600 by 400. An unknown label, or a
// host made without a lookup, gives an error.
Result<platform::Size> LinuxTrayHost::outer_size(std::string_view label) {
    GtkWidget* widget = m_find_window ? m_find_window(label) : nullptr;
    if (!widget) return error("window not found: " + std::string(label));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const double scale = std::max(1, gtk_widget_get_scale_factor(widget));
    return platform::Size{width * scale, height * scale};
}

}  // namespace corvalind::linux_platform
