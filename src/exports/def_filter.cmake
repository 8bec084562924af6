# def_filter.cmake: writes the module definition the DLL is linked with.
#
# ld refuses to link a DLL whose .def names a symbol that no object
# defines, so while a subsystem is missing its exports are left out here,
# with a warning; scripts/check_exports.sh is the gate that insists on all
# of them. Run as: cmake -DNM=... -DDEF_IN=... -DDEF_OUT=... -DOBJ_LIST=...
#                        [-DSTRICT=ON] -P def_filter.cmake
file(STRINGS ${OBJ_LIST} objects)
set(defined "")
foreach(obj IN LISTS objects)
  execute_process(COMMAND ${NM} -g --defined-only ${obj}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "def_filter: ${NM} failed on ${obj}")
  endif()
  string(APPEND defined "${out}")
endforeach()

file(STRINGS ${DEF_IN} lines)
set(text "")
set(missing "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name MATCHES "^(KZ4|OD_)[A-Za-z0-9_]+$")
    # i686 C symbols carry one leading underscore in the objects.
    if(NOT defined MATCHES " T _?${name}\n")
      list(APPEND missing ${name})
      continue()
    endif()
  endif()
  string(APPEND text "${line}\n")
endforeach()

if(missing)
  if(STRICT)
    message(FATAL_ERROR "exports not defined by any object: ${missing}")
  endif()
  list(LENGTH missing n)
  message(WARNING "KZ553ODB.DLL is linked without ${n} exports not yet "
                  "defined: ${missing}")
endif()
# Rewritten only on change, so an unchanged list does not relink.
file(WRITE ${DEF_OUT}.tmp "${text}")
file(COPY_FILE ${DEF_OUT}.tmp ${DEF_OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${DEF_OUT}.tmp)
