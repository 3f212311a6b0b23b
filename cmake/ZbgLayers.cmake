# The folders of src/, each one static library zbg_<folder>, and the lower folders each may use,
# written out in full: the build links each library to exactly these, and CheckLayers.cmake fails
# the build on an #include of any other folder. A folder's own headers are always allowed.
set(ZBG_USES_common "")
set(ZBG_USES_store common)
set(ZBG_USES_harvest store common)
set(ZBG_USES_cli harvest store common)
set(ZBG_USES_widgets common)
set(ZBG_USES_taskbar "")
set(ZBG_USES_criteria widgets harvest store common)
set(ZBG_USES_shell criteria taskbar widgets harvest store common)

# The core: no Qt header in these, so zbg-harvest and the core tests build without Qt.
set(ZBG_QT_FREE_FOLDERS common store harvest cli)
