// SPDX-FileCopyrightText: 2026 The Quorin Timer developers
// SPDX-License-Identifier: MIT
// Loading the background picture and the window icon.
#include "picture.h"

#include "formats.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Classic SDL keeps at most 127 bytes of each text argument of an error and
// five arguments: a longer text goes in pieces.
void set_error_text(const std::string &text)
{
	constexpr size_t piece = 127;
	std::string p[5];
	for (size_t i = 0; i < 5 && i * piece < text.size(); i++)
		p[i] = text.substr(i * piece, piece);
	SDL_SetError("%s%s%s%s%s", p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(),
		     p[4].c_str());
}

} // namespace

SDL_Surface *load_picture(const char *path)
{
	std::vector<unsigned char> data;
	if (!read_data_file(path, bmp_max_file, data)) {
		if (errno == EFBIG) {
			bmp_layout too_large;
			too_large.fault = bmp_fault::file_size;
			set_error_text(std::string(path) + " " + bmp_fault_text(too_large));
		} else {
			set_error_text(std::string("Couldn't read ") + path + ": " +
				       strerror(errno));
		}
		return nullptr;
	}
	return load_picture_data(std::move(data), path);
}

SDL_Surface *load_picture_data(std::vector<unsigned char> data, const char *name)
{
	const bmp_layout layout = bmp_check(data.data(), data.size());
	if (layout.fault != bmp_fault::none) {
		set_error_text(std::string(name) + " " + bmp_fault_text(layout));
		return nullptr;
	}
	std::vector<unsigned char> plain;
	if (bmp_plain_form(data.data(), data.size(), layout, plain)) {
		// The original goes before SDL makes its surface.
		data.swap(plain);
		std::vector<unsigned char>().swap(plain);
	}
	return SDL_LoadBMP_RW(SDL_RWFromConstMem(data.data(), static_cast<int>(data.size())), 1);
}
