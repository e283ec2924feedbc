// The parts of the panel that set it up and reach the integrations, plugged
// into the panel's frame: the settings and the first-run assistant, the OBS,
// Twitch, chat and game pages with their overlays, and the AI usage cards.
import * as v_ajustes from './vistas/ajustes.js';
import * as v_asistente from './vistas/asistente.js';
import * as v_obs from './vistas/obs.js';
import * as v_twitch from './vistas/twitch.js';
import * as v_cs2 from './vistas/cs2.js';
import * as v_cs2_paginas from './vistas/cs2_paginas.js';
import * as v_cs2_ajustes from './vistas/cs2_ajustes.js';
import * as v_uso from './vistas/uso_ia.js';

export function montar(panel) {
  panel.registrar_vista('ajustes', v_ajustes.crear, { titulo: 'Ajustes' });
  panel.registrar_vista('asistente', v_asistente.crear);
  panel.registrar_vista('obs', v_obs.crear);
  panel.registrar_vista('twitch', v_twitch.crear);
  panel.registrar_vista('twitch_alertas', v_twitch.crear_alertas, { siempre: true });
  panel.registrar_vista('chat', v_twitch.crear_chat);
  panel.registrar_vista('cs2', v_cs2.crear, { siempre: true });
  panel.registrar_vista('cs2_miras', v_cs2_paginas.crear_miras);
  panel.registrar_vista('cs2_lineups', v_cs2_paginas.crear_lineups);
  panel.registrar_vista('cs2_historial', v_cs2_paginas.crear_historial);
  panel.registrar_vista('cs2_servidores', v_cs2_paginas.crear_servidores);
  panel.registrar_vista('cs2_pronto', v_cs2_paginas.crear_pronto);
  panel.registrar_vista('cs2_ajustes', v_cs2_ajustes.crear_ajustes, { titulo: 'Ajustes de CS2' });
  panel.registrar_vista('cs2_estadisticas', v_cs2_ajustes.crear_estadisticas, { titulo: 'Estadísticas de CS2' });
  panel.registrar_vista('uso_ia', v_uso.crear);

  // The assistant runs once: while the PC says it was never finished, and
  // not again on this tablet once the user finished or closed it.
  let visto = false;
  panel.tras_config((m) => {
    if (m.asistente_hecho || visto) return;
    visto = true;
    panel.vista('asistente').mostrar(m);
  });
}
