#include "patch/manifest.hpp"

#include "core/json_reader.hpp"
#include "patch/http.hpp"
#include "patch/relative_path.hpp"

namespace halvorn {
namespace {

// Reads the manifest as a stream of parser events and keeps only the
// `file`/`size` pairs of the entries, so that no document under the response
// cap can take more memory than its entries need. Later keys win over earlier
// ones of the same name, as when the document is read whole.
class ManifestReader final : public nlohmann::json_sax<Json> {
public:
    std::vector<ManifestEntry> files;
    std::optional<std::string> error;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(nullptr, &value); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override { return scalar(&value); }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override {
        if (--depth_ == 2 && in_files_) entry_open_ = false;
        return true;
    }
    bool end_array() override {
        if (--depth_ == 1 && in_files_) in_files_ = false;
        return true;
    }

    bool key(string_t& name) override {
        if (depth_ == 1 && root_object_) files_key_ = name == "files";
        if (depth_ == 3 && entry_open_)
            field_ = name == "file" ? Field::file : name == "size" ? Field::size : Field::other;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) override {
        error = json_error_text(fault);
        return false;
    }

private:
    enum class Field : std::uint8_t { other, file, size };

    // A value that is not a container, at the current depth.
    bool scalar(const std::string* text = nullptr, const std::uint64_t* number = nullptr) {
        if (depth_ == 1 && files_key_) {
            files.clear();  // `files` that is not an array holds no entries
            files_key_ = false;
        } else if (depth_ == 2 && in_files_) {
            files.emplace_back();  // an element that is not an object
        } else if (depth_ == 3 && entry_open_) {
            set_field(text, number);
        }
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0) {
            root_object_ = object;
        } else if (depth_ == 1 && files_key_) {
            files.clear();
            in_files_ = !object;
            files_key_ = false;
        } else if (depth_ == 2 && in_files_) {
            files.emplace_back();
            entry_open_ = object;
            field_ = Field::other;
        } else if (depth_ == 3 && entry_open_) {
            set_field(nullptr, nullptr);
        }
        ++depth_;
        return true;
    }

    // Only a text is a `file` and only an unsigned integer a `size`; the
    // reader gives fractions, exponents and out-of-range numbers as floats,
    // and negatives as signed.
    void set_field(const std::string* text, const std::uint64_t* number) {
        if (field_ == Field::file) files.back().file = text ? *text : std::string();
        if (field_ == Field::size) files.back().size = number ? *number : 0;
    }

    std::size_t depth_ = 0;
    bool root_object_ = false;
    bool files_key_ = false;   // the value now read belongs to the root's `files`
    bool in_files_ = false;    // inside the root's `files` array
    bool entry_open_ = false;  // inside an object element of that array
    Field field_ = Field::other;
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
    ManifestReader reader;
    if (auto read = read_json_text(body, reader); !read) {
        if (read.error().too_deep) return fail(nesting_error_text());
        const auto& nul = read.error().nul;
        if (!nul) return fail(reader.error.value_or("parse error"));
        return fail("parse error at byte " + std::to_string(nul->byte) +
                    ": syntax error after the value - unexpected NUL byte; expected end of input");
    }
    return Manifest{std::move(reader.files)};
}

Result<Manifest> fetch_manifest(const AppHandle& app) {
    const std::string body =
        TRY(with_context("Could not reach update server: ", http_get(patch_url(app.endpoint, "/manifest.json"),
                                                                     app.endpoint.manifest_timeout, app.endpoint)));
    return with_context("Manifest parse error: ", parse_manifest(body));
}

std::optional<fs::path> join_relative_path(const fs::path& folder, std::string_view relative) {
    std::string checked;
    if (!append_checked_relative_path(checked, relative)) return std::nullopt;
    return folder / checked;
}

}  // namespace halvorn
