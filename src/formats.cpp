// What the clock accepts as a ring sound or a picture, checked before a library parses it.
#include "formats.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint32_t le32(const unsigned char *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool tag_is(const unsigned char *p, const char *tag)
{
	return memcmp(p, tag, 4) == 0;
}

// Pictures larger than this are no window background or icon.
constexpr int64_t max_side = 16384;
constexpr int64_t max_pixels = int64_t{ 4096 } * 4096;

} // namespace

bool read_data_file(const char *path, size_t max_size, std::vector<unsigned char> &data)
{
	data.clear();
	FILE *f = fopen(path, "rb");
	if (!f)
		return false;
	// One buffer of the file's size: a buffer grown step by step leaves the
	// steps it outgrew in the heap, resident for the rest of the run.
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
	    static_cast<uint64_t>(st.st_size) <= max_size)
		data.reserve(static_cast<size_t>(st.st_size));
	unsigned char buf[65536];
	size_t n;
	bool ok = true;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
		if (data.size() + n > max_size) {
			ok = false;
			break;
		}
		data.insert(data.end(), buf, buf + n);
	}
	if (ferror(f))
		ok = false;
	fclose(f);
	return ok;
}

bool wav_header_ok(const unsigned char *data, size_t size)
{
	if (size < 12 || !tag_is(data, "RIFF") || !tag_is(data + 8, "WAVE"))
		return false;

	bool have_fmt = false;
	size_t at = 12;
	while (size - at >= 8) {
		const unsigned char *chunk = data + at;
		uint64_t length = le32(chunk + 4);
		if (length > size - at - 8)
			return false;
		const unsigned char *body = chunk + 8;
		if (tag_is(chunk, "fmt ")) {
			if (length < 16)
				return false;
			uint16_t format = le16(body), channels = le16(body + 2);
			uint32_t rate = le32(body + 4);
			uint16_t bits = le16(body + 14);
			if (format != 1 || (channels != 1 && channels != 2) ||
			    (bits != 8 && bits != 16) || rate < 4000 || rate > 192000)
				return false;
			have_fmt = true;
		} else if (tag_is(chunk, "data")) {
			// SDL reads the format first and the samples after it.
			return have_fmt && length > 0;
		}
		at += 8 + length + (length & 1);
		if (at > size)
			return false;
	}
	return false;
}

bool bmp_header_ok(const unsigned char *data, size_t size)
{
	if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M')
		return false;
	uint32_t pixels_at = le32(data + 10);
	uint32_t info_size = le32(data + 14);
	if (info_size < 40 || info_size > size - 14)
		return false;

	int64_t width = static_cast<int32_t>(le32(data + 18));
	int64_t height = static_cast<int32_t>(le32(data + 22));
	uint16_t planes = le16(data + 26), bits = le16(data + 28);
	uint32_t compression = le32(data + 30);
	if (height < 0)
		height = -height; // top-down rows
	if (width < 1 || height < 1 || width > max_side || height > max_side ||
	    width * height > max_pixels || planes != 1)
		return false;
	if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
		return false;
	// Plain rows, or 16 and 32 bits with channel masks; no run-length coding.
	if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
		return false;
	// SDL fills a palette of 1 << bits colours with as many as the file claims.
	if (bits <= 8 && le32(data + 46) > (1u << bits))
		return false;

	int64_t row = (width * bits + 31) / 32 * 4;
	return pixels_at >= 14 + info_size && pixels_at <= size &&
	       row * height <= static_cast<int64_t>(size - pixels_at);
}
