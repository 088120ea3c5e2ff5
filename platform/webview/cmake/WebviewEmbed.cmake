# webview_embed_text(<target> <file> <namespace> <symbol>)
# Compiles <file>'s bytes into <target> as `const std::string_view <namespace>::<symbol>`.
function(webview_embed_text target input namespace symbol)
  get_filename_component(abs "${input}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -P "${WEBVIEW_CMAKE_DIR}/embed_text.cmake"
    DEPENDS "${abs}" "${WEBVIEW_CMAKE_DIR}/embed_text.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# webview_embed_assets(<target> DIST <dir> [DEPENDS <stamp or files>...])
# Compresses every file under <dir> with Brotli and compiles the set into <target>, which then
# defines `webview::AssetSet <namespace>::asset_set()`; NAMESPACE defaults to `assets`.
function(webview_embed_assets target)
  cmake_parse_arguments(A "" "DIST;NAMESPACE" "DEPENDS" ${ARGN})
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE assets)
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_assets.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND webview_asset_pack "${A_DIST}" "${out}" "${A_NAMESPACE}"
    DEPENDS webview_asset_pack ${A_DEPENDS}
    COMMENT "Compressing and embedding the page assets of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
