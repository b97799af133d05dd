# The Debian package, made by `cpack -G DEB` after a Release build installed
# under /usr (scripts/package.sh): what `apt-get install ./voranel-diary_*.deb`
# brings, and what `apt-get remove` takes away again.

set(DIARY_MAINTAINER "Voranel日记软件开发组 Voranel Diary developers <diary@voranel.example>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

# Debian's documentation of a package: its copyright and its changelog, compressed.
set(DIARY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/voranel-diary)
set(DIARY_RELEASE_DATE "Mon, 18 Nov 2024 12:00:00 +0800")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(diary_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${DIARY_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voranel-diary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DIARY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, and the long description (a lone "." marks an empty line).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diary with a Chinese interface for several people (中文日记本)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Voranel Diary (日记_Voranel) keeps the diaries of several people in one
store: one entry a day for each of them, made of a title and a text, with a
folder of pictures for that day. Entries dated in the future are announced
as to-dos when their day comes near. Everything typed is kept in a recovery
journal until the diary is saved; a rolling backup history can be restored,
and a diary file shared by someone else can be merged.
.
日记_Voranel 是一本几个人共用的中文电子日记本：每人每天一篇，
有标题和内容，可以附上这一天的图片。写在将来日期下的日记就是待办事项，
日子临近时会提醒。写下的文字在保存之前都记在恢复记录里；
软件自动保留备份历史，可以还原，也可以合并别人分享的日记文件。")
# The libraries the program links come from dpkg-shlibdeps; what it only
# loads at run time is named here: the Chinese font its looks ask for and
# Qt's Chinese texts (是/否, 确定, 取消).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n")
# Chinese is typed through an input method; Qt reaches IBus on its own, Fcitx 5
# through its front end.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fcitx5-frontend-qt6 | ibus")

include(CPack)
