# Sourced: types a formatted book into the focused editor with keys and toolbar clicks, as a
# person would.
eval "$(xdotool getwindowgeometry --shell "$window")"
row=$((Y + 36))
click() { xdotool mousemove "$((X + $1))" "$row" click 1; sleep 0.3; }
centre=42 right=65 shadowed=134 handwritten=203 colour=249 image=295

xdotool key ctrl+b
xdotool type --delay 30 'Das Buch der Schatten'
click $centre; click $shadowed; click $colour; xdotool key r; sleep 0.3
xdotool key End
xdotool key Return Return
xdotool type --delay 30 'Es war einmal ein Koenig. <b> & "Ende"'
xdotool key Return
click $image; click $right; click $handwritten; click $colour; xdotool key h; sleep 0.3
xdotool key End
xdotool type --delay 30 ' Schluss'
