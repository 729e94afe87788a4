function(corvalind_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         # GCC 12 reports false positives inside libstdc++ at -O2
                         -Wno-array-bounds -Wno-stringop-overflow
                         # the picture maths depends on exact float results
                         -ffp-contract=off)
endfunction()
