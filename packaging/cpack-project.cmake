# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Read by cpack before it packages: only a build configured for the package
# (Debian's hardening flags, the font linked to the font package's) makes one.
if(NOT CPACK_QUORIN_DEB)
	message(FATAL_ERROR "quorin-timer: this build is not configured for the Debian package; "
		"run make deb, which packages a build configured with -DQUORIN_DEB=ON")
endif()

# The same commit makes the same package bytes wherever and whenever it is
# packaged: the archive's member times, the compressed members' headers and
# every file's time are the release date's, as reproducible builds ask.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	set(ENV{SOURCE_DATE_EPOCH} "${CPACK_QUORIN_SOURCE_DATE_EPOCH}")
endif()
