/*
 * Describes a tool's input form as a list of fields and turns that list into JSON. A lookup goes
 * from the tool's label through the tool table to a form, then to the row of the local table that
 * holds the form's builder function and the families it serves. The builder function adds its
 * fields to a FormBuilder made for that one request, which supplies the clip length and the
 * translated labels. Fields keep the order in which they were added, and a member that was not set
 * is left out of the JSON.
 */
#include "lib/tools/tool_forms.hpp"

#include "lib/tools/tool_table.hpp"

#include <array>
#include <cmath>

namespace corvalind {
namespace {

// The larger of two numbers, ignoring a NaN on either side.
double larger(double a, double b) {
    // Comparisons with NaN are false, so std::max alone would return a NaN given as its first
    // argument. If both are NaN the result is NaN, which finite_or_null then turns into a null.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

// NaN and infinity become monostate, written as JSON null. The member is then present without a
// number, unlike an unset one, which is omitted.
ToolFieldValue finite_or_null(double v) {
    if (std::isfinite(v)) return v;
    return std::monostate{};
}

// Collects the fields of one form in call order. The duration is in seconds, with 0 standing for
// an unknown length.
class FormBuilder {
public:
    FormBuilder(double duration, Language language) : m_duration(duration), m_language(language) {}

    std::string label(std::string_view key) const { return std::string(translate_key(key, m_language)); }
    double duration() const { return m_duration; }

    void time(std::string_view key, std::string_view label_key, double value) {
        m_fields.push_back(build_time_field(key, label(label_key), value, m_duration));
    }
    void number(std::string_view key, std::string_view label_key, double value, double min, double max, double step,
                std::string_view unit, std::string_view kind = "number") {
        ToolField f = base(key, label_key, kind);
        f.default_value = value;
        f.min = min;
        f.max = max;
        f.step = step;
        f.unit = std::string(unit);
        m_fields.push_back(std::move(f));
    }
    void select(std::string_view key, std::string_view label_key, std::vector<std::string> options,
                std::string_view value) {
        ToolField f = base(key, label_key, "select");
        f.options = std::move(options);
        f.default_value = std::string(value);
        m_fields.push_back(std::move(f));
    }
    void text(std::string_view key, std::string_view label_key, std::string_view value) {
        ToolField f = base(key, label_key, "text");
        f.default_value = std::string(value);
        m_fields.push_back(std::move(f));
    }
    void push(ToolField f) { m_fields.push_back(std::move(f)); }

    // Sets only the three members every field has. The rest stay unset, so each caller adds just
    // what its kind needs.
    ToolField base(std::string_view key, std::string_view label_key, std::string_view kind) const {
        ToolField f;
        f.key = std::string(key);
        f.label = label(label_key);
        f.kind = std::string(kind);
        return f;
    }

    // Moves the list out, so it must be the last call on the builder.
    std::vector<ToolField> take() { return std::move(m_fields); }

private:
    double m_duration;
    Language m_language;
    std::vector<ToolField> m_fields;
};

// For a 90 second clip the start is preset to 0 and the end to 90, both with a maximum of 90, so
// the untouched form covers the whole clip.
void trim_form(FormBuilder& b) {
    b.time("start", "fld.start", 0);
    b.time("end", "fld.end", b.duration());
}

void split_at_form(FormBuilder& b) { b.time("at", "fld.split_at", b.duration() * 0.5); }

void bleep_form(FormBuilder& b) {
    b.time("at", "fld.bleep_at", 0);
    b.number("dur", "fld.duration", 1, 0.1, 60, 0.1, "s");
}

// Left empty, the video tool takes the middle of the clip.
void snapshot_form(FormBuilder& b) {
    // Built by hand because build_time_field always sets a default, while here the missing default
    // is what lets the placeholder stand for an empty entry.
    ToolField f = b.base("at", "fld.frame_at", "time");
    f.min = 0;
    // An unknown length leaves the maximum out, since a maximum of 0 would allow only the first
    // frame.
    if (b.duration() > 0) f.max = finite_or_null(b.duration());
    f.step = 0.1;
    f.unit = "s";
    f.placeholder = b.label("fld.snapshot_ph");
    f.optional = true;
    b.push(std::move(f));
}

void speed_form(FormBuilder& b) {
    // The options are fixed strings that do not pass through translation, and the preset must be
    // spelled exactly like one of them.
    b.select("factor", "fld.speed", {"0.5x", "0.75x", "1.25x", "1.5x", "2x", "3x", "4x"}, "2x");
}

void pdf_compress_form(FormBuilder& b) { b.number("dpi", "fld.quality_dpi", 150, 72, 300, 1, "dpi"); }

void size_compress_form(FormBuilder& b) { b.number("target_mb", "fld.target_mb", 25, 1, 500, 1, "MB"); }

void pages_form(FormBuilder& b) { b.text("range", "fld.pages", "1-3"); }

void image_join_form(FormBuilder& b) {
    b.select("layout", "fld.layout", {"Side by side", "Stacked", "Grid"}, "Side by side");
    b.number("gap", "fld.gap", 0, 0, 200, 1, "px", "range");
}

void tags_form(FormBuilder& b) {
    b.text("title", "fld.title", "");
    b.text("artist", "fld.artist", "");
    b.text("comment", "fld.comment", "");
    b.text("copyright", "fld.copyright", "");
}

// The pdf and not_pdf rules complement each other, so two forms sharing a label can be told apart
// by family, with exactly one of them fitting.
enum class FamilyRule { any, image, pdf, not_pdf };

struct FormRow {
    ToolForm form;
    FamilyRule family;
    void (*build)(FormBuilder&);
};

// The size is spelled out: a row too many fails to compile, but a row too few leaves an empty
// entry with a null builder. Raise the number together with the rows.
constexpr std::array<FormRow, 10> k_forms{{
    {ToolForm::Trim, FamilyRule::any, trim_form},
    {ToolForm::SplitAt, FamilyRule::any, split_at_form},
    {ToolForm::Bleep, FamilyRule::any, bleep_form},
    {ToolForm::Snapshot, FamilyRule::any, snapshot_form},
    {ToolForm::Speed, FamilyRule::any, speed_form},
    {ToolForm::PdfCompress, FamilyRule::pdf, pdf_compress_form},
    {ToolForm::SizeCompress, FamilyRule::not_pdf, size_compress_form},
    {ToolForm::Pages, FamilyRule::any, pages_form},
    {ToolForm::ImageJoin, FamilyRule::image, image_join_form},
    {ToolForm::Tags, FamilyRule::any, tags_form},
}};

// Null means the form has no fields to ask for, and the caller then goes on to the next tool row.
const FormRow* form_row(ToolForm form) {
    for (const FormRow& row : k_forms)
        if (row.form == form) return &row;
    return nullptr;
}

bool family_fits(FamilyRule rule, std::string_view family) {
    switch (rule) {
        case FamilyRule::any:
            return true;
        case FamilyRule::image:
            return family == "image";
        case FamilyRule::pdf:
            return family == "pdf";
        case FamilyRule::not_pdf:
            return family != "pdf";
    }
    return false;
}

nlohmann::ordered_json value_json(const ToolFieldValue& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

}  // namespace

// The maximum is widened to include the default, so the preset is never out of range: a value of
// 12 with a duration of 10 gives a maximum of 12.
ToolField build_time_field(std::string_view key, std::string label, double value, double duration) {
    ToolField f;
    f.key = std::string(key);
    f.label = std::move(label);
    f.kind = "time";
    f.default_value = finite_or_null(value);
    f.min = 0;
    f.max = finite_or_null(larger(value, duration));
    f.step = 0.1;
    f.unit = "s";
    return f;
}

std::vector<ToolField> build_tool_fields(std::string_view tool, std::string_view family, std::optional<double> duration,
                                         Language language) {
    // The first form of the label that fits the family, so that a label
    // asked for a family without its own row still finds its form.
    for (const ToolRow& tool_row : tool_table()) {
        // Labels may repeat in the tool table, so a row whose form is missing or does not fit the
        // family is skipped and the search goes on.
        if (tool_row.label != tool) continue;
        const FormRow* row = form_row(tool_row.form);
        if (!row || !family_fits(row->family, family)) continue;
        FormBuilder builder(duration.value_or(0.0), language);
        row->build(builder);
        return builder.take();
    }
    // An unknown tool, or one with no fitting form, gives an empty list and not an error.
    return {};
}

std::vector<ToolField> build_tool_fields(std::string_view tool, std::string_view family,
                                         std::optional<double> duration) {
    return build_tool_fields(tool, family, duration, current_message_language());
}

// Keys are written in the order of these lines, which ordered_json keeps. The optional flag
// appears only when true, so a reader must take its absence as false.
nlohmann::ordered_json tool_field_json(const ToolField& f) {
    nlohmann::ordered_json j;
    j["key"] = f.key;
    j["label"] = f.label;
    j["kind"] = f.kind;
    if (f.options) j["options"] = *f.options;
    if (f.default_value) j["default"] = value_json(*f.default_value);
    if (f.min) j["min"] = *f.min;
    if (f.max) j["max"] = value_json(*f.max);
    if (f.step) j["step"] = *f.step;
    if (f.unit) j["unit"] = *f.unit;
    if (f.placeholder) j["placeholder"] = *f.placeholder;
    if (f.optional) j["optional"] = true;
    return j;
}

nlohmann::ordered_json tool_fields_json(const std::vector<ToolField>& fields) {
    // Starting from an explicit array makes an empty form come out as [], where a
    // default-constructed value would be null.
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const ToolField& f : fields) arr.push_back(tool_field_json(f));
    return arr;
}

}  // namespace corvalind
