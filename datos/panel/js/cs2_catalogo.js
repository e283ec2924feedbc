// Ready-made Counter-Strike 2 commands that the button form offers, grouped
// as the game's button pages are (icon, label, console command). The PC
// checks every command again when the page is saved.
export const CS2_CATALOGO = [
  ['Compras', [
    ['🔫', 'Rifle (AK / M4)', 'buy {rifle}'],
    ['svg:cs2_crosshair', 'AWP', 'buy awp'],
    ['🔫', 'Galil / FAMAS', 'buy galilar; buy famas'],
    ['🔫', 'Desert Eagle', 'buy deagle'],
    ['🦺', 'Chaleco', 'buy vest'],
    ['svg:cs2_ct_emblem', 'Chaleco + casco', 'buy vesthelm'],
    ['✂️', 'Kit', 'buy defuser'],
    ['💨', 'Humo', 'buy smokegrenade'],
    ['⚡', 'Flash', 'buy flashbang'],
    ['💥', 'Granada', 'buy hegrenade'],
    ['svg:cs2_flame', 'Molotov', 'buy {molotov}'],
    ['svg:cs2_c4', 'Todas las granadas', 'buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}'],
    ['💰', 'Compra completa', 'buy vesthelm; buy {rifle}; buy defuser; buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}'],
  ]],
  ['Juego', [
    ['📈', 'Ver FPS', 'toggle cl_showfps 0 1'],
    ['🗺️', 'Zoom del radar', 'toggle cl_radar_scale 0.4 0.7'],
    ['🖱️', 'Sensibilidad −', 'incrementvar sensitivity 0.1 10 -0.1'],
    ['🖱️', 'Sensibilidad +', 'incrementvar sensitivity 0.1 10 0.1'],
    ['🔉', 'Volumen −', 'incrementvar volume 0 1 -0.1'],
    ['🔊', 'Volumen +', 'incrementvar volume 0 1 0.1'],
    ['🤚', 'Cambiar de mano', 'switchhands'],
    ['⏺️', 'Grabar demo', 'record kestrin'],
    ['⏹️', 'Parar demo', 'stop'],
  ]],
  ['Práctica', [
    ['🛠️', 'Activar práctica', 'practica'],
    ['🗺️', 'Mirage', 'map de_mirage'],
    ['🗺️', 'Inferno', 'map de_inferno'],
    ['🗺️', 'Dust II', 'map de_dust2'],
    ['🗺️', 'Nuke', 'map de_nuke'],
    ['🗺️', 'Ancient', 'map de_ancient'],
    ['🗺️', 'Anubis', 'map de_anubis'],
    ['🗺️', 'Train', 'map de_train'],
    ['🗺️', 'Overpass', 'map de_overpass'],
    ['👻', 'Volar (noclip)', 'noclip'],
    ['🔁', 'Repetir granada', 'sv_rethrow_last_grenade'],
    ['🌫️', 'Quitar humos', 'ent_fire smokegrenade_projectile kill'],
    ['🤖', 'Añadir bot', 'bot_add'],
    ['🚫', 'Quitar bots', 'bot_kick'],
    ['🔄', 'Reiniciar ronda', 'mp_restartgame 1'],
  ]],
  ['Chat y voz', [
    ['🤝', 'gg', 'say gg'],
    ['👏', 'nice', 'say_team nice'],
    ['🙏', 'ty', 'say_team ty'],
    ['💸', '¿Ecoplay?', 'say_team eco?'],
    ['🔇', 'Oír o no la voz', 'toggle voice_enable 0 1'],
    ['svg:cs2_skull', 'Silenciar enemigos', 'toggle cl_mute_enemy_team 0 1'],
  ]],
];

export const MAPAS = ['mirage', 'inferno', 'dust2', 'nuke', 'ancient', 'anubis', 'train', 'overpass', 'vertigo'];
export const TIPOS_GRANADA = [['humo', 'Humo'], ['flash', 'Flash'], ['molotov', 'Molotov'], ['granada', 'Granada']];
export const TECLAS = ['F13', 'F14', 'F15', 'F16', 'F17', 'F18', 'F19', 'F20', 'F21', 'F22', 'F23', 'F24', 'SCROLLLOCK', 'PAUSE'];
export const FUERZAS = [['suave', 'Suave'], ['normal', 'Normal'], ['fuerte', 'Fuerte']];
