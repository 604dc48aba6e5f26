# Turns on moc for a target whose sources come from a glob.
#
# The moc step reruns only when a file it already scanned or a list file of the target's folder changes. A header
# or source that a glob newly brings in (a pull, a rebase, a new file) would therefore stay unscanned, and the link
# would fail on a missing vtable until the target's autogen folder is deleted. The target's source list is written
# to a list file of the folder, rewritten only when the list changes, so a changed glob result reruns moc while an
# unchanged one costs nothing.
function(tesmerin_automoc target sources)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    list(TRANSFORM sources PREPEND "# ")
    list(JOIN sources "\n" listing)
    set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc_sources.cmake")
    file(CONFIGURE OUTPUT "${listing_file}" CONTENT "${listing}\n" @ONLY)
    include("${listing_file}")
endfunction()
