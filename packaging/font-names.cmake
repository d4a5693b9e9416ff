# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# A TrueType font's family, style and version, as its name table gives them.
# Each release of Debian rebuilds its font packages, so the same DejaVu
# release comes in other bytes (other checksums and times in the file's
# header): a font is told by these names, not by its bytes.
#
# Included, it defines quorin_font_names(FILE VARIABLE), which sets VARIABLE
# to "family / style / version", or to an empty string for a file that is no
# TrueType font or lacks those names. As a script it prints them:
#   cmake -DFONT=FILE -P packaging/font-names.cmake

# quorin_font_read_number(FILE OFFSET SIZE VARIABLE): the big-endian unsigned
# number of SIZE bytes at OFFSET, or -1 past the end of the file.
function(quorin_font_read_number file offset size variable)
	file(READ "${file}" hex OFFSET ${offset} LIMIT ${size} HEX)
	string(LENGTH "${hex}" length)
	math(EXPR want "${size} * 2")
	if(NOT length EQUAL want)
		set(${variable} -1 PARENT_SCOPE)
		return()
	endif()
	math(EXPR number "0x${hex}")
	set(${variable} ${number} PARENT_SCOPE)
endfunction()

# quorin_font_read_text(FILE OFFSET LENGTH WIDE VARIABLE): LENGTH bytes at
# OFFSET as text, two bytes a character when WIDE (UTF-16 of the Windows
# records, of which only ASCII is kept).
function(quorin_font_read_text file offset length wide variable)
	set(text "")
	if(length GREATER 0)
		file(READ "${file}" hex OFFSET ${offset} LIMIT ${length} HEX)
		if(wide)
			string(REGEX MATCHALL "...." units "${hex}")
		else()
			string(REGEX MATCHALL ".." units "${hex}")
		endif()
		foreach(unit IN LISTS units)
			math(EXPR code "0x${unit}")
			if(code GREATER_EQUAL 32 AND code LESS 127)
				string(ASCII ${code} char)
				string(APPEND text "${char}")
			endif()
		endforeach()
	endif()
	set(${variable} "${text}" PARENT_SCOPE)
endfunction()

function(quorin_font_names file variable)
	set(${variable} "" PARENT_SCOPE)
	# The table directory: the number of tables, then 16 bytes a table.
	quorin_font_read_number("${file}" 4 2 tables)
	# A font has a few dozen tables; more is another kind of file.
	if(tables LESS 1 OR tables GREATER 256)
		return()
	endif()
	set(name_table -1)
	foreach(i RANGE 1 ${tables})
		math(EXPR record "12 + 16 * (${i} - 1)")
		file(READ "${file}" tag OFFSET ${record} LIMIT 4 HEX)
		if(tag STREQUAL "6e616d65") # "name"
			math(EXPR at "${record} + 8")
			quorin_font_read_number("${file}" ${at} 4 name_table)
			break()
		endif()
	endforeach()
	if(name_table LESS 0)
		return()
	endif()
	# The name table: its records, 12 bytes each, and where its strings begin.
	math(EXPR at "${name_table} + 2")
	quorin_font_read_number("${file}" ${at} 2 count)
	math(EXPR at "${name_table} + 4")
	quorin_font_read_number("${file}" ${at} 2 strings)
	if(count LESS 1 OR count GREATER 4096 OR strings LESS 0)
		return()
	endif()
	# The Macintosh Roman record in English first, else the Windows one in US
	# English: name 1 is the family, 2 the style, 5 the version.
	foreach(i RANGE 1 ${count})
		math(EXPR record "${name_table} + 6 + 12 * (${i} - 1)")
		file(READ "${file}" fields OFFSET ${record} LIMIT 12 HEX)
		string(LENGTH "${fields}" length)
		if(NOT length EQUAL 24)
			return()
		endif()
		string(SUBSTRING "${fields}" 0 12 kind)
		string(SUBSTRING "${fields}" 12 4 id)
		math(EXPR id "0x${id}")
		if(kind STREQUAL "000100000000")
			set(wide OFF)
			set(source mac)
		elseif(kind STREQUAL "000300010409")
			set(wide ON)
			set(source windows)
		else()
			continue()
		endif()
		if(NOT (id EQUAL 1 OR id EQUAL 2 OR id EQUAL 5) OR DEFINED ${source}_${id})
			continue()
		endif()
		string(SUBSTRING "${fields}" 16 4 length)
		string(SUBSTRING "${fields}" 20 4 offset)
		math(EXPR offset "${name_table} + ${strings} + 0x${offset}")
		math(EXPR length "0x${length}")
		quorin_font_read_text("${file}" ${offset} ${length} ${wide} ${source}_${id})
	endforeach()
	set(names "")
	foreach(id 1 2 5)
		if(DEFINED mac_${id})
			list(APPEND names "${mac_${id}}")
		elseif(DEFINED windows_${id})
			list(APPEND names "${windows_${id}}")
		else()
			return()
		endif()
	endforeach()
	list(JOIN names " / " names)
	set(${variable} "${names}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	if(NOT DEFINED FONT)
		message(FATAL_ERROR "usage: cmake -DFONT=FILE -P ${CMAKE_CURRENT_LIST_FILE}")
	endif()
	quorin_font_names("${FONT}" names)
	if(names STREQUAL "")
		message(FATAL_ERROR "${FONT}: no TrueType font with a family, a style and a version")
	endif()
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${names}")
endif()
