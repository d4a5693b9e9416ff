# SPDX-FileCopyrightText: 2026 The Quorin Timer developers
# SPDX-License-Identifier: MIT
# Run by cpack after it has made the package (CPACK_POST_BUILD_SCRIPTS). cpack
# writes the package's three ar members with the modes its scratch files got
# from the umask (-rw-rw-r-- under 0002), so the same tree gave other bytes
# under another umask. Each member's mode is set to 0644, as dpkg-deb writes
# it; Perl comes with dpkg.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(NOT package MATCHES "\\.deb$")
		continue()
	endif()
	execute_process(COMMAND perl -e [=[
open(my $f, "+<:raw", $ARGV[0]) or die "$ARGV[0]: $!\n";
my $magic;
read($f, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$ARGV[0]: not an ar archive\n";
my $at = 8;
while (read($f, my $header, 60) == 60) {
	substr($header, 58, 2) eq "`\n" or die "$ARGV[0]: a damaged member header at $at\n";
	my $size = substr($header, 48, 10) + 0;
	seek($f, $at + 40, 0);
	print $f "100644  ";
	$at += 60 + $size + $size % 2;
	seek($f, $at, 0);
}
close($f) or die "$ARGV[0]: $!\n";
]=] "${package}" RESULT_VARIABLE status)
	if(NOT status EQUAL 0)
		# cpack goes on after a failing script: without the file it cannot.
		file(REMOVE "${package}")
		message(FATAL_ERROR "quorin-timer: could not set the modes of the members of ${package}")
	endif()
endforeach()
