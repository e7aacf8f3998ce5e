// The game's look of a light-mapped surface: its bitmap times its baked light map (on the second
// texture coordinates), full-bright, multiplied as the game does, on the bitmaps' own values (an
// unshaded material's colour is not tone-mapped).
VARYING vec2 baseUV;
VARYING vec2 lightUV;

void MAIN()
{
    vec4 base = texture(baseMap, baseUV);
    vec3 light = texture(lightMap, lightUV).rgb;
    FRAGCOLOR = vec4(base.rgb * light, base.a * opacity);
}
