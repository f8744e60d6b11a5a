/*
 * Checks that an open file holds the headers of a Windows PE image and that every section's raw
 * data lies inside the file. All reads go through `read_at` at absolute offsets with pread, so the
 * descriptor's own position is never used or moved. Each step reads only what the step before it
 * located: the DOS header gives the signature offset, the file header gives the optional header's
 * size and the section count, and those two give where the section table lies. The result carries
 * the machine field and the furthest end of section data.
 */
#include "platform/pe_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.hpp"

namespace halvorn::platform {
namespace {

constexpr std::size_t DOS_HEADER_SIZE = 0x40;
// The four-byte offset of the PE signature sits at this place in the DOS header.
constexpr std::size_t PE_OFFSET_FIELD = 0x3C;
constexpr std::array<unsigned char, 4> PE_SIGNATURE = {'P', 'E', 0, 0};
constexpr std::size_t FILE_HEADER_SIZE = 20;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
// The optional header's kinds, and the fixed fields before their data
// directories, which the loader reads whatever the directories hold.
constexpr std::uint16_t PE32_MAGIC = 0x10b;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20b;
constexpr std::uint16_t PE32_FIXED_SIZE = 96;
constexpr std::uint16_t PE32_PLUS_FIXED_SIZE = 112;

// Little-endian field of `Size` bytes at `at`.
template <std::size_t Size>
std::uint32_t field(std::span<const unsigned char> bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Bytes are taken from the highest down, so the two bytes 0x4c 0x01 give 0x01, then 0x0100 |
    // 0x4c = 0x014c.
    for (std::size_t i = Size; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
    return value;
}

// All of `out` from `offset` on: false where the file ends before; the
// system's message where it cannot be read.
Result<bool> read_at(const Fd& file, std::uint64_t offset, std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(file.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        // A zero read means the file ends before `out` is full; callers turn this false into their
        // own "cut" sentence.
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Result<WindowsImage> read_windows_image(const Fd& file) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return fail(last_os_error_text());
    const auto size = static_cast<std::uint64_t>(st.st_size);

    std::array<unsigned char, DOS_HEADER_SIZE> dos{};
    // False here means the file is shorter than the 64-byte DOS header.
    if (!TRY(read_at(file, 0, dos)) || dos[0] != 'M' || dos[1] != 'Z') return fail("no DOS header");
    const std::uint64_t pe_offset = field<4>(dos, PE_OFFSET_FIELD);

    std::array<unsigned char, PE_SIGNATURE.size() + FILE_HEADER_SIZE> pe{};
    // Only the signature is read first, so that a short file with no signature reports that, and
    // not a cut header.
    const bool pe_read = TRY(read_at(file, pe_offset, std::span(pe).first(PE_SIGNATURE.size())));
    if (!pe_read || !std::equal(PE_SIGNATURE.begin(), PE_SIGNATURE.end(), pe.begin())) return fail("no PE signature");
    if (!TRY(read_at(file, pe_offset, pe))) return fail("the file header is cut");
    WindowsImage image;
    // The offsets count the 4-byte signature in front: machine at header byte 0, section count at
    // 2, optional header size at 16.
    image.machine = static_cast<std::uint16_t>(field<2>(pe, 4));
    const std::uint32_t sections = field<2>(pe, 6);
    const std::uint32_t optional_size = field<2>(pe, 20);

    const std::uint64_t optional_at = pe_offset + pe.size();
    std::vector<unsigned char> optional(optional_size);
    // Fewer than 2 bytes cannot hold the magic; the check comes before the read, so an empty
    // vector is never read.
    if (optional_size < 2 || !TRY(read_at(file, optional_at, optional))) return fail("the optional header is cut");
    const std::uint32_t magic = field<2>(optional, 0);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return fail("the optional header is of no known kind");
    if (optional_size < (magic == PE32_MAGIC ? PE32_FIXED_SIZE : PE32_PLUS_FIXED_SIZE))
        return fail("the optional header is too short for its kind");

    // At most 65535 sections of 40 bytes, so the size cannot overflow.
    std::vector<unsigned char> table(std::size_t{sections} * SECTION_HEADER_SIZE);
    if (!TRY(read_at(file, optional_at + optional_size, table))) return fail("the section table is cut");
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::span<const unsigned char> section = std::span(table).subspan(i * SECTION_HEADER_SIZE);
        const std::uint64_t raw_size = field<4>(section, 16);
        if (raw_size == 0) continue;  // only in memory (uninitialised data)
        // The raw size at section byte 16 plus its file offset at byte 20; with offset 0x400 and
        // size 0x200 the end is 1536, which fails against a 1280-byte file.
        const std::uint64_t end = std::uint64_t{field<4>(section, 20)} + raw_size;
        if (end > size)
            return fail("section " + std::to_string(i + 1) + " of " + std::to_string(sections) + " ends at byte " +
                        std::to_string(end) + ", past the file's " + std::to_string(size));
        // The maximum is kept because the table's order need not follow the data's order in the
        // file.
        image.end_of_sections = std::max(image.end_of_sections, end);
    }
    return image;
}

Result<WindowsImage> read_windows_image(const std::filesystem::path& path) {
    // Non-blocking, so that a pipe put in the program's place cannot hold the reader.
    const Fd file = TRY(Fd::open(path.c_str(), O_RDONLY | O_NONBLOCK));
    return read_windows_image(file);
}

}  // namespace halvorn::platform
