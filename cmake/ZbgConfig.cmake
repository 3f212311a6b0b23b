# One interface target that carries the language standard, the warning set and the sanitizer
# switches; every target of the project links it.
add_library(zbg_config INTERFACE)
target_compile_features(zbg_config INTERFACE cxx_std_20)
target_compile_options(zbg_config INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow -Wcast-qual)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
    target_compile_options(zbg_config INTERFACE -Werror)
endif()

if(ZBG_SANITIZE)
    target_compile_options(zbg_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(zbg_config INTERFACE -fsanitize=address,undefined)
elseif(ZBG_TSAN)
    target_compile_options(zbg_config INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(zbg_config INTERFACE -fsanitize=thread)
endif()

# What the Qt targets add: text reaches a QString only through a named conversion, no Qt keyword
# macros, connections that narrow an argument do not compile, nothing that Qt 6.4 (Debian 12's)
# already deprecates, and string concatenations built in one allocation. QT_NO_CONTEXTLESS_CONNECT
# (a connect to a functor must name a context object) is not known to Qt 6.4 and changes nothing
# there; later Qt versions enforce it.
add_library(zbg_qt_config INTERFACE)
target_link_libraries(zbg_qt_config INTERFACE zbg_config)
target_compile_definitions(zbg_qt_config INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_FOREACH QT_NO_KEYWORDS QT_NO_CONTEXTLESS_CONNECT
    QT_DISABLE_DEPRECATED_BEFORE=0x060400 QT_USE_QSTRINGBUILDER)
