// Loading the background picture and the window icon.
#include "picture.h"

#include "formats.h"

#include <vector>

namespace {

// A 4096 x 4096 picture at 32 bits with its headers.
constexpr size_t max_picture_file = 4096 * 4096 * 4 + 65536;

} // namespace

SDL_Surface *load_picture(const char *path)
{
	std::vector<unsigned char> data;
	if (!read_data_file(path, max_picture_file, data)) {
		SDL_SetError("Couldn't read %s", path);
		return nullptr;
	}
	if (!bmp_header_ok(data.data(), data.size())) {
		SDL_SetError("%s is not a plain BMP picture of a usable size", path);
		return nullptr;
	}
	return SDL_LoadBMP_RW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1);
}
