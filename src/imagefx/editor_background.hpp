#pragma once
// The editor's Add background composed by the program at full size, as the
// page composes its live view: the picture on a larger canvas over a fill,
// with round corners, a drop shadow and a light edge.
//
// The page sends {padding, corners, shadow, ratio, edge, fill} with fill one
// of {cat: "solid", color}, {cat: "abstract", name}, {cat: "grad", stops,
// angle}, {cat: "mesh", base, blobs: [{fx, fy, r, color}]}, {cat: "glass",
// tint, blur, saturation} and {cat: "none"}: the preset's own values, so
// the program keeps no copy of the page's tables.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "imagefx/editor_canvas.hpp"

namespace corvalind {

enum class BackgroundFill { None, Solid, Picture, Gradient, Mesh, Glass };

struct MeshBlob {
    double fx = 0, fy = 0, r = 0;
    CanvasColour colour;
};

struct BackgroundPlan {
    double padding = 10;  // percent of the shorter side, each side
    double corners = 16;  // percent of half the shorter side
    double shadow = 30;  // 0 to 100
    std::string ratio = "auto";
    bool edge = true;

    BackgroundFill fill = BackgroundFill::None;
    CanvasColour colour;  // solid; the mesh's base
    std::string picture_name;  // an installed background, without ".webp"
    std::vector<CanvasColour> stops;  // gradient
    double angle = 0;  // gradient, degrees
    std::vector<MeshBlob> blobs;  // mesh
    CanvasColour tint;  // glass
    double blur = 0, saturation = 1;  // glass
};

// The page's parameters; a value missing or of the wrong type takes the
// panel's start value, an unknown fill is none.
BackgroundPlan read_background_plan(const nlohmann::json& params);

// The canvas size for a picture of w × h. A side that 32 bits cannot hold
// is given as the largest they can, for the caller's limit to refuse.
struct CanvasSize {
    std::uint32_t width = 0, height = 0;
};
CanvasSize background_canvas_size(std::uint32_t w, std::uint32_t h, const BackgroundPlan& plan);

// The picture (any layout) composed on its new canvas, a row at a time: a
// writer takes the canvas row by row, and it is never held whole. row(y) is
// row y of the canvas, straight Rgba8; it may be asked for in any order,
// more than once and from several threads at once. A picture fill takes
// `fill_picture` (the decoded background), which must outlive the rows;
// without one the fill draws nothing, as on the page. An Rgb8 picture or
// fill is read where it lies; any other is held once as a premultiplied
// canvas.
class BackgroundRows {
public:
    BackgroundRows(Picture picture, const BackgroundPlan& plan, const Picture* fill_picture);
    // The same of a picture it does not hold, which must outlive it: an
    // Rgb8 picture is read only where the rows asked for show it (see
    // picture_rows_for), and so may still be in the making; another layout
    // is read whole at once. A glass fill reads the whole picture at once.
    BackgroundRows(const Picture* rgb8, const BackgroundPlan& plan, const Picture* fill_picture);
    ~BackgroundRows();
    BackgroundRows(const BackgroundRows&) = delete;
    BackgroundRows& operator=(const BackgroundRows&) = delete;

    CanvasSize size() const;
    // Row y into `out`, size().width × 4 bytes.
    void row(std::uint32_t y, std::uint8_t* out) const;
    // How many of the picture's first rows row(y) reads.
    std::uint32_t picture_rows_for(std::uint32_t y) const;

private:
    void prepare(const BackgroundPlan& plan, const Picture* fill_picture);
    struct State;
    std::unique_ptr<State> m;
};

// The whole canvas of those rows, straight Rgba8.
Picture compose_background(Picture picture, const BackgroundPlan& plan, const Picture* fill_picture);

}  // namespace corvalind
