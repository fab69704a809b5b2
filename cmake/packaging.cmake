# `cpack -G DEB` in the build folder makes a Debian package of what
# `cmake --install` installs, under /usr, with the library packages the
# executable links found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME ${ZV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${ZV_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvanta")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ZV_PRODUCT_NAME}: a light, elegant and modern local notes app")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/${ZV_UPDATE_GITHUB_REPO}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zindle Vellix developers")
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at its first use (src/net/curl_library.h), so dpkg-shlibdeps
# does not see it; 7.80 brought the newest function the program calls.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.80.0)")
# The interface's Chinese text, and a Secret Service for the sync secrets.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Notes in rich text or Markdown, in categories, pinned to the desktop as tiles and capsules, \
todos with dates, reminders and a calendar, and end-to-end encrypted sync with WebDAV or the \
cloud service. Every note is a plain file in one data folder.")
set(CPACK_GENERATOR DEB)
include(CPack)
