# SPDX-License-Identifier: MIT
# The chart of bench/run: each ratio ours / peer as a bar, its target as a mark.
set terminal pngcairo size 1000,480
set output 'ratios.png'
set title 'QV fileutils against its peers (lower is faster)'
set ylabel 'median time ours / peer'
set yrange [0:*]
set style fill solid 0.6
set boxwidth 0.6
set xtics rotate by -20
set key outside top center horizontal
set rmargin 24
plot 'ratios.dat' using 0:2:xtic(1) with boxes title 'ratio', \
     '' using 0:3 with points pointtype 9 pointsize 2 title 'target'
