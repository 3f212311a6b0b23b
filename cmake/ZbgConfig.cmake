# One interface target that carries the language standard, the warning set and the sanitizer
# switches; every target of the project links it.
add_library(zbg_config INTERFACE)
target_compile_features(zbg_config INTERFACE cxx_std_20)
target_compile_options(zbg_config INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
    target_compile_options(zbg_config INTERFACE -Werror)
endif()
target_compile_definitions(zbg_config INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

if(ZBG_SANITIZE)
    target_compile_options(zbg_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(zbg_config INTERFACE -fsanitize=address,undefined)
elseif(ZBG_TSAN)
    target_compile_options(zbg_config INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(zbg_config INTERFACE -fsanitize=thread)
endif()
