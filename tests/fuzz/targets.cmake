# The fuzz targets: targets/<name>.cpp, its seeds in corpus/<name>/ and, where a reader has them,
# the test fixtures it reads (globs under tests/data). One line adds a target.
set(ZBG_FUZZ_TARGETS
    ini_file
    csv_row
    cp932
    shop_lines
    result_page
)
set(ZBG_FUZZ_FIXTURES_shop_lines shop/*.html run/str*.html)
set(ZBG_FUZZ_FIXTURES_result_page run/r_*.html)

# The seed files and folders of target, into the variable named by out.
function(zbg_fuzz_seeds target out)
    get_filename_component(tests "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    set(seeds)
    if(EXISTS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus/${target}")
        list(APPEND seeds "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corpus/${target}")
    endif()
    foreach(pattern IN LISTS ZBG_FUZZ_FIXTURES_${target})
        file(GLOB fixtures "${tests}/data/${pattern}")
        list(APPEND seeds ${fixtures})
    endforeach()
    set(${out} ${seeds} PARENT_SCOPE)
endfunction()
