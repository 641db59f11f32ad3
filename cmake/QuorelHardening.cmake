# The optimised builds are hardened as Debian's build flags harden a package: position-independent
# executables, the stack protector on every function with a local array or a taken address, the C
# library's checked forms of its copy and format functions, and relocations made read-only after
# start-up with every symbol bound at once. The sanitizer and fuzzing builds go without: the
# address sanitizer checks those functions itself and does not mix with their checked forms, and
# _FORTIFY_SOURCE needs optimisation, which Debug has not.
option(QUOREL_HARDEN "Harden the optimised builds (PIE, stack protector, _FORTIFY_SOURCE=2, full RELRO)" ON)

# 1 for a build that gets the flags, else 0 (a generator expression: the build type is known only
# when the build is generated). The package test reads it.
set(QUOREL_HARDENED 0)
if(QUOREL_HARDEN AND NOT (QUOREL_SANITIZE OR QUOREL_TSAN OR QUOREL_FUZZ))
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  set(QUOREL_HARDENED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(when_hardened "$<${QUOREL_HARDENED}:")
  # -U first: a compiler that defines _FORTIFY_SOURCE itself would warn of the redefinition.
  add_compile_options(${when_hardened}-fstack-protector-strong> ${when_hardened}-U_FORTIFY_SOURCE>
                      ${when_hardened}-D_FORTIFY_SOURCE=2>)
  add_link_options(${when_hardened}-Wl,-z,relro,-z,now>)
endif()
