# Runs kvx_demo as a user would. -DDEMO=<program> -DOUT=<scratch folder> -DCASE=<case>:
#   default  the default synthetic run, short: exits 0, prints its figures, writes its files
#   errors   bad command lines and files: one line on stderr, a non-zero exit, no crash
#   own      the demo's own saved clip run again through --input with its gyro and frame CSVs,
#            as raw YUV and (with ffmpeg) as a video
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
find_program(FFMPEG ffmpeg)

function(run_ok out_var)
  execute_process(COMMAND ${DEMO} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE so ERROR_VARIABLE se)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "kvx_demo ${ARGN}: exit '${rc}'\n${so}\n${se}")
  endif()
  set(${out_var} "${so}" PARENT_SCOPE)
endfunction()

function(expect_files dir)
  foreach(f ${ARGN})
    if(NOT EXISTS ${dir}/${f})
      message(FATAL_ERROR "kvx_demo did not write ${dir}/${f}")
    endif()
    file(SIZE ${dir}/${f} size)
    if(size EQUAL 0)
      message(FATAL_ERROR "kvx_demo wrote an empty ${dir}/${f}")
    endif()
  endforeach()
endfunction()

if(CASE STREQUAL "default")
  run_ok(so --frames 60 --out ${OUT}/run)
  foreach(figure "residual jitter.*input [0-9.]+ px.*-> output [0-9.]+ px" "PSNR.*luma [0-9.]+ dB noisy -> [0-9.]+ dB denoised"
                 "time per frame in the library: [0-9.]+ ms")
    if(NOT so MATCHES "${figure}")
      message(FATAL_ERROR "the demo's output lacks '${figure}':\n${so}")
    endif()
  endforeach()
  # 60 frames, a delay of 12: 48 frames of 1024 x 576 NV21.
  expect_files(${OUT}/run stabilised_1024x576_nv21.yuv comparison.png camera_path.png gyro.csv frames.csv
               summary.txt)
  file(SIZE ${OUT}/run/stabilised_1024x576_nv21.yuv size)
  math(EXPR want "48 * 1024 * 576 * 3 / 2")
  if(NOT size EQUAL want)
    message(FATAL_ERROR "stabilised clip of ${size} bytes, not ${want}")
  endif()
  if(FFMPEG)
    expect_files(${OUT}/run stabilised.mp4 side_by_side.mp4 input.mp4)
  endif()
  # Without ffmpeg the raw clip and the pictures still come.
  run_ok(so --frames 20 --delay 2 --size 320x240 --no-ffmpeg --ring --quiet --out ${OUT}/raw_only)
  expect_files(${OUT}/raw_only stabilised_256x192_nv21.yuv comparison.png camera_path.png summary.txt)
  if(EXISTS ${OUT}/raw_only/stabilised.mp4)
    message(FATAL_ERROR "--no-ffmpeg wrote an MP4")
  endif()
  # Noise reduction alone: the output keeps the input's size.
  run_ok(so --frames 16 --delay 2 --size 320x240 --processing 3 --no-ffmpeg --out ${OUT}/nr_only)
  expect_files(${OUT}/nr_only stabilised_320x240_nv21.yuv summary.txt)
  if(NOT so MATCHES "PSNR")
    message(FATAL_ERROR "no PSNR for noise reduction alone:\n${so}")
  endif()

elseif(CASE STREQUAL "errors")
  file(WRITE ${OUT}/short.yuv "0123456789")
  string(REPEAT "x" 12288 two_frames)  # two 64 x 64 4:2:0 frames
  file(WRITE ${OUT}/two.yuv "${two_frames}")
  file(WRITE ${OUT}/bad_gyro.csv "# gyro\n100,0.1,0.2,0.3\n200,0.1,oops,0.3\n")
  file(WRITE ${OUT}/gyro.csv "100,0,0,0\n200,0,0,0\n")
  file(WRITE ${OUT}/bad_frames.csv "0,100,200\n2,300,400\n")
  file(WRITE ${OUT}/clip.mp4 "not a video")
  # Each case: the arguments separated by ^, then | and what the error line must say.
  set(cases
    "--bogus|unknown option '--bogus'"
    "--delay|--delay needs a value"
    "--delay^99|bad value '99' for --delay"
    "--input^${OUT}/missing.yuv^--size^64x64^--mode^2|cannot open"
    "--input^${OUT}/short.yuv^--size^64x64^--mode^2|not a whole number of 64x64 nv21 frames"
    "--input^${OUT}/short.yuv^--mode^2|needs --size"
    "--input^${OUT}/short.yuv^--size^64x64|uses the gyro"
    "--input^${OUT}/two.yuv^--size^64x64^--gyro^${OUT}/missing.csv|cannot open"
    "--input^${OUT}/two.yuv^--size^64x64^--gyro^${OUT}/bad_gyro.csv|bad_gyro.csv:3: expected timestamp_ns,wx,wy,wz"
    "--input^${OUT}/two.yuv^--size^64x64^--mode^2^--timestamps^${OUT}/bad_frames.csv|no timestamps for frame 1"
    "--gyro^${OUT}/gyro.csv|go with --input"
    "--size^1280x|bad size"
    "--format^rgb24|unknown format"
    "--gyro-axes^x,y|--gyro-axes")
  if(FFMPEG)
    list(APPEND cases "--input^${OUT}/clip.mp4^--mode^2|not a video ffmpeg can decode")
  endif()
  foreach(c ${cases})
    string(REGEX REPLACE "\\|.*" "" args "${c}")
    string(REGEX REPLACE ".*\\|" "" says "${c}")
    string(REPLACE "^" ";" parts "${args}")
    execute_process(COMMAND ${DEMO} --out ${OUT}/never ${parts} RESULT_VARIABLE rc OUTPUT_VARIABLE so
                    ERROR_VARIABLE se)
    # A crash reports a signal name instead of an exit code.
    if(NOT rc MATCHES "^[0-9]+$" OR rc EQUAL 0)
      message(FATAL_ERROR "kvx_demo ${parts}: exit '${rc}', expected a failure code\n${se}")
    endif()
    string(REGEX MATCHALL "\n" newlines "${se}")
    list(LENGTH newlines lines)
    if(NOT lines EQUAL 1 OR NOT se MATCHES "^kvx_demo: error: .*${says}")
      message(FATAL_ERROR "kvx_demo ${parts}: expected one line naming '${says}', got:\n${se}")
    endif()
  endforeach()
  run_ok(so --help)
  foreach(opt --input --size --format --gyro --timestamps --fps --readout-ms --gyro-axes --gyro-offset-ms --hfov
              --mode --delay --quality --nr-spatial-luma --nr-temporal-chroma --workers --frames --out)
    if(NOT so MATCHES "${opt} ")
      message(FATAL_ERROR "--help does not list ${opt}")
    endif()
  endforeach()

elseif(CASE STREQUAL "own")
  # A small synthetic clip saved with its sensor files, then run as a user's clip.
  run_ok(so --size 640x360 --frames 40 --delay 4 --save-input --quiet --out ${OUT}/synth)
  set(clip ${OUT}/synth/input_640x360_nv21.yuv)
  expect_files(${OUT}/synth input_640x360_nv21.yuv gyro.csv frames.csv)
  run_ok(so --input ${clip} --size 640x360 --format nv21 --gyro ${OUT}/synth/gyro.csv
            --timestamps ${OUT}/synth/frames.csv --hfov 62 --delay 4 --out ${OUT}/raw)
  expect_files(${OUT}/raw stabilised_512x288_nv21.yuv comparison.png camera_path.png summary.txt)
  if(NOT so MATCHES "residual jitter")
    message(FATAL_ERROR "no jitter figure for a user's clip:\n${so}")
  endif()
  # A phone's sensor axes: the trace written in another axis order comes back with --gyro-axes.
  file(STRINGS ${OUT}/synth/gyro.csv lines)
  set(swapped "")
  foreach(l ${lines})
    if(l MATCHES "^([0-9]+),([^,]+),([^,]+),([^,]+)$")
      string(APPEND swapped "${CMAKE_MATCH_1},${CMAKE_MATCH_3},${CMAKE_MATCH_4},${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE ${OUT}/gyro_yzx.csv "${swapped}")
  run_ok(so --input ${clip} --size 640x360 --gyro ${OUT}/gyro_yzx.csv --gyro-axes z,x,y --fps 30 --readout-ms 26
            --frames 30 --delay 4 --quiet --out ${OUT}/axes)
  expect_files(${OUT}/axes stabilised_512x288_nv21.yuv summary.txt)
  # The same clip in the planar layouts.
  run_ok(so --size 640x360 --frames 16 --delay 2 --format yv12 --save-input --quiet --no-ffmpeg --out ${OUT}/yv12)
  run_ok(so --input ${OUT}/yv12/input_640x360_yv12.yuv --size 640x360 --format yv12 --gyro ${OUT}/yv12/gyro.csv
            --timestamps ${OUT}/yv12/frames.csv --delay 2 --quiet --no-ffmpeg --out ${OUT}/yv12_again)
  expect_files(${OUT}/yv12_again stabilised_512x288_yv12.yuv)
  if(FFMPEG)
    run_ok(so --input ${OUT}/synth/input.mp4 --gyro ${OUT}/synth/gyro.csv --timestamps ${OUT}/synth/frames.csv
              --hfov 62 --delay 4 --frames 30 --quiet --out ${OUT}/video)
    expect_files(${OUT}/video stabilised_512x288_nv21.yuv stabilised.mp4 side_by_side.mp4)
  endif()
else()
  message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
