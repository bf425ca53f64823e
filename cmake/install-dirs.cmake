# The installation folders (GNUInstallDirs), set before any part of the tree asks for them. On a
# multiarch system (Debian and its derivatives) the libraries go to lib/<triplet> under every
# prefix, as Debian's own packages have them: /usr/lib/x86_64-linux-gnu in the .deb files, and
# /usr/local/lib/x86_64-linux-gnu, which the dynamic loader also searches, by default.
if(NOT WIN32 AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} AND CMAKE_LIBRARY_ARCHITECTURE
   AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
