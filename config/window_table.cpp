/*
 * Turns a constant table of per-window values into WindowDefinition records and looks a record up
 * by its label. window_table() copies each row and adds the settings that are the same for every
 * window, so a row holds only what differs. find_window_definition() searches the list inside the
 * configuration it is handed, not the rows here, so a label missing from that list is not found
 * even when a row has it.
 */
#include "config/app_config.hpp"

namespace corvalind {

namespace {

constexpr const char* k_browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// Rows are filled by position, and ten flags stand side by side, so two swapped values still
// compile. A new field needs its value at the same place in every row.
struct Row {
    const char* label;
    const char* page;
    double width, height;
    // Empty, written {} in a row, means that the table gives no position, which differs from a
    // position of 0.
    std::optional<double> x, y;
    bool center, resizable, focus, transparent, visible, decorations, always_on_top, skip_taskbar, shadow,
        accept_first_mouse;
};

// clang-format off
const Row k_rows[] = {
    //label                   page              w     h    x        y        center resiz  focus  transp visib  decor  on_top skip   shadow first_mouse
    {window_label::wheel,      "wheel.html",     420,  470, -32000., -32000., false, false, false, true,  true,  false, true,  true,  false, true},
    {window_label::dashboard,  "dashboard.html", 620,  760, {},      {},      true,  false, true,  false, false, true,  false, false, true,  false},
    {window_label::editor,     "editor.html",    1000, 720, {},      {},      true,  true,  true,  false, false, true,  false, false, true,  false},
    {window_label::tool,       "tool.html",      380,  460, {},      {},      true,  false, true,  true,  false, false, true,  true,  true,  false},
    {window_label::toast,      "toast.html",     480,  80,  {},      {},      false, false, false, true,  false, false, true,  true,  false, false},
    {window_label::tray,       "tray.html",      264,  342, {},      {},      false, false, false, true,  false, false, true,  true,  false, false},
};
// clang-format on

}  // namespace

std::vector<WindowDefinition> window_table() {
    std::vector<WindowDefinition> rows;
    for (const Row& r : k_rows) {
        WindowDefinition w;
        w.label = r.label;
        w.page = r.page;
        w.title = "Corvalind";
        w.width = r.width;
        w.height = r.height;
        w.x = r.x;
        w.y = r.y;
        w.create_at_start = true;
        w.center = r.center;
        w.resizable = r.resizable;
        // Independent of resizable: the wheel has a fixed size yet still gets maximizable set.
        w.maximizable = w.minimizable = w.closable = true;
        w.focus = r.focus;
        w.focusable = true;
        w.transparent = r.transparent;
        w.visible = r.visible;
        w.decorations = r.decorations;
        w.always_on_top = r.always_on_top;
        w.skip_taskbar = r.skip_taskbar;
        w.shadow = r.shadow;
        w.accept_first_mouse = r.accept_first_mouse;
        w.drag_drop_enabled = true;
        w.browser_args = k_browser_args;
        rows.push_back(std::move(w));
    }
    return rows;
}

// The first match wins. The pointer leads into config.windows, so it dangles once that vector
// reallocates or the configuration goes; don't pass a temporary.
const WindowDefinition* find_window_definition(const AppConfiguration& config, std::string_view label) {
    for (const WindowDefinition& w : config.windows)
        if (w.label == label) return &w;
    return nullptr;
}

}  // namespace corvalind
