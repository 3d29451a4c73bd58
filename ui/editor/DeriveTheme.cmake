# Build-time script: derives the carried second copy of the default theme from the toolkit's
# default style, so the repository holds the theme once.
#   cmake -DIN=<style_default.txt> -DOUT=<theme_default.txt> -P DeriveTheme.cmake
# The copy lacks the tonal-panel ("toneParam") colours and gives the sound-column value box
# and the velocity editor the number-box background.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${IN}")
  file(WRITE "${OUT}" "")
  return()
endif()
file(READ "${IN}" text)
string(REGEX REPLACE "\ncolor_toneParam_[^\n]*" "" text "${text}")
string(REGEX REPLACE "(^|\n)(color_soundParam_value_bg *: *)[^\n]*" "\\1\\2var_numbox_bg" text "${text}")
string(REGEX REPLACE "(^|\n)(color_velocityEditor_bg *: *)[^\n]*" "\\1\\2var_numbox_bg" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
