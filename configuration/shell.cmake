# The shell's build-time inputs, included by the top-level CMakeLists after vesperly_shell:
# the application configuration, the security policy text and the permission tables
# (embedded as they stand), and the embedded web interface (the asset table generated from
# the web build's output folder).
set(VESPERLY_WEB_DIST "${CMAKE_CURRENT_SOURCE_DIR}/web/dist" CACHE PATH
    "The web interface's build output folder embedded into the program")

vesperly_embed_file(vesperly_shell application_json configuration/application.json)
vesperly_embed_file(vesperly_shell security_policy_txt configuration/security-policy.txt)
vesperly_embed_file(vesperly_shell permissions_json configuration/permissions.json)

add_executable(vesperly_asset_table tools/asset_table.cpp)
target_link_libraries(vesperly_asset_table PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# Re-globbed on every build: the web build's file names carry content hashes.
file(GLOB_RECURSE vesperly_web_dist_files CONFIGURE_DEPENDS "${VESPERLY_WEB_DIST}/*")
set(vesperly_asset_table_cpp ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(OUTPUT ${vesperly_asset_table_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND vesperly_asset_table "${VESPERLY_WEB_DIST}" ${vesperly_asset_table_cpp}
  DEPENDS vesperly_asset_table ${vesperly_web_dist_files}
  COMMENT "Embedding the web interface from ${VESPERLY_WEB_DIST}"
  VERBATIM)
target_sources(vesperly_shell PRIVATE ${vesperly_asset_table_cpp})
