# Read by cpack before it packages: only a build configured for the package
# (Debian's hardening flags, the font linked to the font package's) makes one.
if(NOT CPACK_QUORIN_DEB)
	message(FATAL_ERROR "quorin-timer: this build is not configured for the Debian package; "
		"run make deb, which packages a build configured with -DQUORIN_DEB=ON")
endif()
