# SPDX-License-Identifier: MIT
# Run by cpack once the files are in its staging folder, before it packs
# them: the folders that the install made there took the umask, and a
# package's folders must be 0755.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
