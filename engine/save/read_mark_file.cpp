/*
 * Encodes and decodes the read-mark file: a 148-byte head and a bit payload per script object.
 * Encoding walks the list and skips objects with no marks. Decoding walks the bytes record by
 * record and validates each head before using it. Each surviving record goes to readmark_attach,
 * which supplies the bit buffer the payload is copied into.
 */
#include "save/read_mark_file.h"

#include <algorithm>

#include "save/byte_io.h"
#include "script/object_file.h"

namespace tavrin {

using save_io::get32;
using save_io::get_text;
using save_io::put32;
using save_io::put_text;

namespace {
constexpr size_t kNameSize = 128;
// The bits rounded up to whole bytes, plus 16 zero bytes: a count of 10 gives 2 + 16 = 18.
uint64_t payload_size(uint32_t count) { return (uint64_t{count} + 7) / 8 + 16; }
} // namespace

std::string encode_read_marks(const ReadMarkList& list) {
    std::string out;
    for (const auto& [name, record] : list) {
        if (record.count == 0) continue;
        size_t at = out.size();
        out.append(kNameSize, '\0');
        put_text(out, at, name, kNameSize);
        uint64_t size = payload_size(record.count);
        // The 64-bit size is stored as 32 bits. With a 32-bit count it stays near 2^29 at most, so
        // it fits.
        put32(out, static_cast<uint32_t>(size));
        put32(out, record.count);
        for (int i = 0; i < 3; ++i) put32(out, 0);
        // The bits are copied up to size and the rest is zero-filled, so a shorter bit buffer
        // still yields exactly size payload bytes.
        out.append(reinterpret_cast<const char*>(record.bits.data()), std::min<size_t>(record.bits.size(), size));
        out.append(static_cast<size_t>(size) - std::min<size_t>(record.bits.size(), size), '\0');
    }
    return out;
}

bool decode_read_marks(std::string_view in, ReadMarkList& list) {
    size_t at = 0;
    while (at < in.size()) {
        // A head that does not fully fit stops decoding as damaged.
        if (in.size() - at < kReadMarkHeadSize) return false;
        bool terminated = false;
        std::string name = get_text(in, at, kNameSize, &terminated);
        // The size and count words follow the 128-byte name field.
        uint32_t size = get32(in, at + 128), count = get32(in, at + 132);
        // The subtraction cannot wrap here, since the head was already checked to fit.
        if (!terminated || name.empty() || size != payload_size(count) || in.size() - at - kReadMarkHeadSize < size)
            return false;
        std::string_view payload = in.substr(at + kReadMarkHeadSize, size);
        at += kReadMarkHeadSize + size;
        // A name too long for any object cannot match one, nor can a name whose stored form is
        // not stable (broken Shift-JIS swallows the extension's dot): the record is passed over.
        std::string stored = stored_object_name(name);
        if (stored.size() > kMaxObjectNameLength || stored_object_name(stored) != stored) continue;
        ReadMarkRecord* record = readmark_attach(list, stored, count);
        if (!record) continue;
        // The buffer is cleared first, so a payload shorter than it leaves no earlier marks
        // behind.
        std::fill(record->bits.begin(), record->bits.end(), 0);
        std::copy_n(payload.begin(), std::min(payload.size(), record->bits.size()), record->bits.begin());
        // Bits past the count are not lines: keep them clear.
        if (uint32_t tail = std::min<uint32_t>(count, kMaxLineMarks) % 8; tail != 0 && !record->bits.empty())
            record->bits.back() &= static_cast<uint8_t>((1u << tail) - 1);
    }
    return true;
}

} // namespace tavrin
