/*
 * Builds the web page that links a tablet to this PC and manages the one-use passes its QR codes
 * carry. Rendering the page stores one fresh pass with its expiry and puts it in the address of
 * each QR code, drawn here as inline SVG; redeeming a pass later removes it from the same store.
 * That store is shared state behind a mutex, so rendering and redeeming may run on different
 * threads. The page's embedded script and style decide in the browser which network's card is
 * visible.
 */
#include "modulos/conectar.hpp"

#include "comun/reloj.hpp"
#include "comun/base64.hpp"

#include <qrencode.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include "comun/azar.hpp"
#include "comun/valores.hpp"

namespace kestrin::conectar {

namespace {

// Guards pases. It is not recursive, so a function that holds it must not call another that takes
// it.
std::mutex cerrojo;
// Expiries are on the scale of reloj::ahora(). An expired entry may linger here until the next
// nuevo_pase() sweeps it out, so presence alone does not mean a pass is still good.
std::map<std::string, double> pases;  // pass → expiry

// Escapes both kinds of quote as well, so the result fits element text and quoted attributes
// alike. The single pass over the input keeps the ampersands it adds from being escaped again;
// bytes of multi-byte UTF-8 characters go through untouched.
std::string escape(std::string_view s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            case '\'':
                r += "&#x27;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

// One decimal is enough because the coordinates are multiples of 1.2, and rounding hides binary
// residue. A trailing ".0" is cut to keep the path short: 5 * 1.2 gives "6", 3 * 1.2 gives "3.6".
std::string numero(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    std::string s = b;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Cards start hidden and show only with the class "activa", which the script sets, so class names
// must stay the same here, in GUION and in pagina().
const char* ESTILO = R"CSS(
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{background:#07080d;color:#f3f6ff;font-family:"Segoe UI",system-ui,-apple-system,sans-serif;
 background-image:radial-gradient(circle at 0 0,rgba(0,240,255,.12),transparent 45%),
 radial-gradient(circle at 100% 100%,rgba(255,0,127,.12),transparent 45%),
 linear-gradient(rgba(0,240,255,.04) 1px,transparent 1px),linear-gradient(90deg,rgba(0,240,255,.04) 1px,transparent 1px);
 background-size:auto,auto,36px 36px,36px 36px;padding:24px}
.marco{position:relative;max-width:1060px;margin:0 auto;border:1px solid rgba(0,240,255,.35);border-radius:16px;
 background:rgba(16,20,32,.85);padding:24px;overflow:hidden}
.marco::before{content:"";position:absolute;left:0;right:0;top:0;height:2px;background:linear-gradient(90deg,#00f0ff,#8b5cf6,#ff007f)}
header{display:flex;align-items:center;justify-content:space-between;gap:16px;flex-wrap:wrap;margin-bottom:20px}
.marca{display:flex;align-items:center;gap:14px}
.marca img{width:58px;height:58px;border-radius:14px;border:1px solid #00f0ff}
.titulo{text-transform:uppercase;font-weight:900;font-size:1.6rem;letter-spacing:2px;
 background:linear-gradient(90deg,#00f0ff,#f3f6ff,#ff007f);-webkit-background-clip:text;background-clip:text;color:transparent}
.sub{color:#8b95b0}
.elegir{display:flex;gap:8px;flex-wrap:wrap}
.elegir button{border:1px solid #00f0ff;background:transparent;color:#f3f6ff;border-radius:999px;padding:8px 14px;
 font:inherit;cursor:pointer}
.elegir button.activa{background:#00f0ff;color:#07080d}
.rejilla{display:grid;grid-template-columns:1.25fr minmax(260px,1fr);gap:20px}
@media (max-width:760px){.rejilla{grid-template-columns:1fr}}
.caja{border:1px solid rgba(0,240,255,.5);border-radius:14px;background:#101420;padding:18px}
.caja.rosa{border-color:rgba(255,0,127,.6)}
.etiqueta{color:#00f0ff;text-transform:uppercase;font-size:.8rem;letter-spacing:2px;margin-bottom:10px}
.caja.rosa .etiqueta{color:#ff007f}
.tarjeta{display:none}
.tarjeta.activa{display:block}
.qr{background:#fff;border-radius:14px;padding:20px;border:2px solid #00f0ff;box-shadow:0 0 24px rgba(0,240,255,.45);
 aspect-ratio:1/1;width:min(56vh,80vw,100%);margin:12px auto}
.qr svg{width:100%;height:100%;display:block}
.url{font-family:ui-monospace,Consolas,monospace;color:#9be7ff;text-align:center;word-break:break-all}
.neon{border:1px solid #00f0ff;background:transparent;color:#00f0ff;border-radius:10px;padding:8px 14px;font:inherit;
 cursor:pointer;display:block;margin:0 auto}
.explica{color:#8b95b0}
ol{list-style:none;padding:0;margin:0}
ol li{border-left:3px solid #00f0ff;padding:8px 12px;margin:8px 0;background:rgba(0,240,255,.04)}
ol li b{color:#00f0ff;margin-right:8px}
.clave{margin-top:16px}
.clave b{display:block;font-family:ui-monospace,Consolas,monospace;font-size:1.8rem;color:#fff;letter-spacing:6px;
 text-shadow:0 0 12px #00f0ff;margin-top:8px}
.nota{font-size:.85rem;color:#8b95b0}
.nada{color:#ffb86b}
.estado{display:flex;align-items:center;gap:8px;margin-bottom:8px}
.punto{width:10px;height:10px;border-radius:50%;background:#ffb800;display:inline-block}
.punto.si{background:#00ff9d}
)CSS";

// Shows the card whose data-n matches the choice and marks its button the same way. The choice
// lives in the address's fragment, written with replaceState so that switching adds no history
// entries, and is read back on load. When the fragment names no present card, the order is USB,
// Wi-Fi, Ethernet, then the first card. A malformed fragment is used undecoded, and a clipboard
// that is absent or refuses leaves the button unchanged.
const char* GUION = R"JS(
(function(){
  function tarjetas(){return Array.prototype.map.call(document.querySelectorAll('.tarjeta'),function(t){return t.getAttribute('data-n');});}
  function elegir(n){
    var hay=tarjetas();
    if(hay.indexOf(n)<0){
      n=null;
      ['USB','Wi-Fi','Ethernet'].some(function(k){if(hay.indexOf(k)>=0){n=k;return true;}return false;});
      if(n===null&&hay.length)n=hay[0];
    }
    document.querySelectorAll('[data-n]').forEach(function(e){
      if(e.getAttribute('data-n')===n)e.classList.add('activa');else e.classList.remove('activa');
    });
    if(n!==null)history.replaceState(null,'','#'+n);
  }
  var h=location.hash.replace(/^#/,'');
  try{h=decodeURIComponent(h);}catch(e){}
  elegir(h);
  document.querySelectorAll('.elegir button[data-n]').forEach(function(b){
    b.addEventListener('click',function(){elegir(b.getAttribute('data-n'));});
  });
  document.querySelectorAll('button.copiar').forEach(function(b){
    b.addEventListener('click',function(){
      var u=b.getAttribute('data-url');
      try{navigator.clipboard.writeText(u).then(function(){b.textContent='\u2705 '+u;},function(){});}catch(e){}
    });
  });
})();
)JS";

}  // namespace

// Sweeping expired passes first keeps the map from growing with each rendering of the page. The
// uniqueness check and the insertion happen under one lock, so two threads cannot hand out the
// same pass.
std::string nuevo_pase() {
    std::lock_guard g(cerrojo);
    const double ahora = reloj::ahora();
    for (auto it = pases.begin(); it != pases.end();) {
        if (it->second < ahora) it = pases.erase(it);
        else ++it;
    }
    std::string pase;
    do {
        // Nine bytes are 72 bits, exactly 12 base64 characters, so no padding is needed and the
        // pass can go into a query string as it is.
        pase = base64::codificar_url(azar::bytes(9));
    } while (pases.count(pase));
    pases[pase] = ahora + CADUCA;
    return pase;
}

// Looks the pass up and erases it under one lock, so of two simultaneous uses only one can
// succeed. Empty input becomes the empty text, which matches no stored pass.
bool usar_pase(const Json& pase) {
    const std::string clave = valores::vacio(pase) ? std::string() : valores::texto_de(pase);
    std::lock_guard g(cerrojo);
    double caduca = 0;
    if (auto it = pases.find(clave); it != pases.end()) {
        caduca = it->second;
        // Erased before the expiry is judged: an expired pass is used up too. An unknown one
        // leaves caduca at 0, which counts as expired.
        pases.erase(it);
    }
    return caduca > reloj::ahora();
}

// Copies the passes in key order, including expired ones not yet swept out.
std::vector<std::string> pases_guardados() {
    std::lock_guard g(cerrojo);
    std::vector<std::string> r;
    for (const auto& [p, caduca] : pases) r.push_back(p);
    return r;
}

std::string qr_svg(const std::string& texto) {
    // Version 0 lets libqrencode pick the smallest symbol that fits; the final 1 keeps letter
    // case, which the pass depends on. A null result means the text could not be encoded.
    QRcode* qr = QRcode_encodeString(texto.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (qr == nullptr) throw std::runtime_error("No pude hacer el código QR");
    const int n = qr->width;
    const int borde = 2;
    const double caja = 1.2;  // 12 px boxes are 1.2 mm in the SVG's own units
    // The margin counts on both sides: a 21-module symbol gives (21 + 4) * 1.2 = 30.
    const double lado = (n + 2 * borde) * caja;
    std::string d;
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            // Only the lowest bit of a module's byte tells dark from light; the others hold the
            // library's own marks.
            if (!(qr->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            int inicio = x;
            while (x < n && (qr->data[y * n + x] & 1)) ++x;
            // Each horizontal run of dark modules becomes one closed rectangle, which keeps the
            // path shorter than one square per module. A run over x 0 to 6 in row 0 gives
            // M2.4,2.4H10.8V3.6H2.4z.
            d += "M" + numero((inicio + borde) * caja) + "," + numero((y + borde) * caja) + "H" +
                 numero((x + borde) * caja) + "V" + numero((y + 1 + borde) * caja) + "H" +
                 numero((inicio + borde) * caja) + "z";
        }
    }
    QRcode_free(qr);
    const std::string l = numero(lado);
    return "<svg width=\"" + l + "mm\" height=\"" + l + "mm\" version=\"1.1\" viewBox=\"0 0 " + l + " " + l +
           "\" xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + d +
           "\" id=\"qr-path\" fill=\"#000000\" fill-opacity=\"1\" fill-rule=\"nonzero\" stroke=\"none\"/></svg>";
}

// Each call issues a new pass, so rendering has a side effect. Throws when direcciones is not a
// list or an entry lacks a text "tipo" or "ip".
std::string pagina(const Json& direcciones, int puerto, const std::string& clave, const std::string& nombre_app,
                   const Traductor& tr, std::size_t conectadas, bool segura) {
    // Translates first and escapes afterwards, so a translation cannot inject markup. The Spanish
    // text is what tr receives; without a translator it is shown as it stands.
    auto T = [&](const std::string& x) { return escape(tr ? tr(x) : x); };
    // One pass serves all the cards of this rendering: redeeming it from one code uses up the
    // others.
    const std::string pase = nuevo_pase();
    std::string botones, tarjetas;
    if (!direcciones.is_array()) throw std::invalid_argument("direcciones no es una lista");
    for (const auto& d : direcciones) {
        const std::string tipo = d.at("tipo").get<std::string>();
        const std::string ip = d.at("ip").get<std::string>();
        const std::string kind = escape(tipo);
        // A kind not listed below keeps these defaults and shows its own name.
        std::string icono = "🌐", nombre = tipo, explica = "Tablet en la misma red que este PC.";
        if (tipo == "USB") {
            icono = "🔌";
            explica = "Tablet enchufada al PC con «Compartir conexión por USB» activado.";
        } else if (tipo == "Wi-Fi") {
            icono = "📶";
            explica = "Tablet conectada al mismo Wi-Fi que este PC.";
        } else if (tipo == "Ethernet") {
            icono = "🖧";
            nombre = "Cable de red";
            explica = "El PC va por cable de red: pon la tablet en el Wi-Fi de ese mismo router.";
        }
        const std::string url = std::string(segura ? "https" : "http") + "://" + ip + ":" + std::to_string(puerto);
        botones += "<button data-n=\"" + kind + "\">" + icono + " " + T(nombre) + "</button>";
        // Only the QR code holds the pass; the printed and copied address leaves it out, which is
        // why the page also shows the key for typing. The escaped kind in data-n ties this card to
        // its button.
        tarjetas += "<div class=\"tarjeta\" data-n=\"" + kind + "\"><p class=\"explica\">" + T(explica) +
                    "</p><div class=\"qr\">" + qr_svg(url + "/?pase=" + pase) + "</div><p class=\"url\">" +
                    escape(url) + "</p><button type=\"button\" class=\"neon copiar\" data-url=\"" + escape(url) +
                    "\">" + T("📋 Copiar dirección") + "</button></div>";
    }
    if (tarjetas.empty())
        tarjetas = "<p class=\"nada\">" +
                   T("El PC no está conectado a ninguna red. Conéctalo al Wi-Fi (o comparte la conexión del móvil o "
                     "la tablet por USB) y esta página se actualizará sola.") +
                   "</p>";
    const std::string estado =
        conectadas != 0
            ? "<div class=\"estado\"><span class=\"punto si\"></span>" + T("Tablet conectada") + "</div>"
            : "<div class=\"estado\"><span class=\"punto\"></span>" + T("Esperando a la tablet…") + "</div>";
    const std::string nota =
        segura ? "<p class=\"nota\">" +
                     T("🔒 Conexión cifrada: la primera vez la tablet avisa de que no conoce este PC. Pulsa "
                       "«Configuración avanzada» y luego «Continuar». Puede repetirlo pasados unos días.") +
                     "</p>"
               : "";
    const std::string elegir = direcciones.empty() ? "" : "<div class=\"elegir\">" + botones + "</div>";

    std::string h;
    h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    // The script does no polling, so this reload is what brings in new addresses, the connection
    // state and a fresh pass. Earlier passes stay valid until used or expired.
    h += "<meta http-equiv=\"refresh\" content=\"30\">";
    h += "<title>" + T("Conectar la tablet") + " · " + escape(nombre_app) + "</title>";
    h += "<link rel=\"icon\" href=\"/panel/logo/favicon-64.png\">";
    h += "<style>" + std::string(ESTILO) + "</style></head>\n<body><div class=\"marco\">";
    h += "<header><div class=\"marca\"><img src=\"/panel/logo/emblema.png\" alt=\"\"><div><div class=\"titulo\">" +
         escape(nombre_app) + "</div><div class=\"sub\">" + T("📱 Conectar la tablet") + "</div></div></div>" + elegir +
         "</header>";
    h += "<div class=\"rejilla\"><section class=\"caja\"><div class=\"etiqueta\">" + T("Código para escanear") +
         "</div>" + estado + tarjetas + nota + "</section>";
    h += "<section class=\"caja rosa\"><div class=\"etiqueta\">" + T("Guía rápida") + "</div><h2>" +
         T("Pasos para enlazar") + "</h2><ol>";
    h += "<li><b>01</b>" + T("Elige arriba cómo está conectada la tablet.") + "</li>";
    h += "<li><b>02</b>" + T("Apunta con la cámara (o Google Lens) al código y toca el enlace.") + "</li>";
    h += "<li><b>03</b>" + T("¡Listo! La tablet recuerda este PC para las siguientes veces.") + "</li></ol>";
    h += "<div class=\"clave\">" + T("¿Sin cámara? Escribe la dirección en el navegador de la tablet y esta clave:") +
         " <b>" + escape(clave) + "</b></div>";
    // The times in this text are not derived from CADUCA or the refresh tag, so a change to either
    // must be repeated here. The script comes last because it looks up the cards and buttons as
    // soon as it runs.
    h += "<p class=\"nota\">" +
         T("Cada código sirve una vez y caduca a los 10 minutos; esta página se renueva sola cada 30 segundos.") +
         "</p></section></div></div>\n<script>" + GUION + "</script></body></html>\n";
    return h;
}

}  // namespace kestrin::conectar
