# ombrel_render_svg(<source.svg> <output.png> [<size>])
# Renders an SVG source into a PNG in the build tree with the project's
# svg2png tool. Without a size the PNG has the width and height written in
# the SVG; with one it is size × size pixels.
function(ombrel_render_svg source output)
  get_filename_component(output_dir ${output} DIRECTORY)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND svg2png ${source} ${output} ${ARGN}
    DEPENDS svg2png ${source}
    COMMENT "Rendering ${shown}"
    VERBATIM)
endfunction()
