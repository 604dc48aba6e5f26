# Builds a miniature globbed project, then adds a QObject class the way a pull or rebase does (new header and
# source, existing library sources untouched, the program changed to use it) and builds again in the same folder.
# Without moc rerunning for the new header the second link fails on the class's missing vtable.
#
# Inputs: PROJECT_DIR (the miniature), CMAKE_DIR (the project's cmake/ folder), WORK_DIR (scratch folder),
# GENERATOR (the project's own build tool).

function(write_class name)
    file(WRITE "${WORK_DIR}/source/lib/${name}.h"
        "#pragma once\n#include <QObject>\n"
        "class ${name} : public QObject {\n    Q_OBJECT\npublic:\n    ${name}();\nsignals:\n    void changed();\n};\n")
    file(WRITE "${WORK_DIR}/source/lib/${name}.cpp" "#include \"lib/${name}.h\"\n${name}::${name}() = default;\n")
endfunction()

function(write_main)
    set(includes "")
    set(uses "")
    foreach(name ${ARGN})
        string(APPEND includes "#include \"lib/${name}.h\"\n")
        string(APPEND uses "    delete new ${name};\n")
    endforeach()
    file(WRITE "${WORK_DIR}/source/main.cpp" "${includes}int main()\n{\n${uses}    return 0;\n}\n")
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${PROJECT_DIR}/CMakeLists.txt" DESTINATION "${WORK_DIR}/source")
write_class(FirstModel)
write_main(FirstModel)
run(${CMAKE_COMMAND} -S "${WORK_DIR}/source" -B "${WORK_DIR}/build" -G "${GENERATOR}" "-DTESMERIN_CMAKE_DIR=${CMAKE_DIR}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")

write_class(SecondModel)
write_main(FirstModel SecondModel)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
