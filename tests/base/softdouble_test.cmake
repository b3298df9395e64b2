# On ARM the soft-double module's object code must hold no VFP or NEON instruction.
if(CMAKE_CROSSCOMPILING)
  set(kvx_objdump ${CMAKE_OBJDUMP})
  if(NOT kvx_objdump)
    set(kvx_objdump arm-linux-gnueabi-objdump)
  endif()
  add_test(NAME softdouble_object_has_no_fpu_instructions
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/check_no_fpu.sh ${kvx_objdump}
      "$<FILTER:$<TARGET_OBJECTS:kvx_objects>,INCLUDE,/softdouble\\.cpp\\.o$>")
endif()
