#include "gallery_assets.h"

namespace plughost {

// Sizes in the markup are the shown sizes; max-width keeps a wide picture
// within the window, and height:auto keeps its proportions when it shrinks.
const char* const kGalleryStyle = R"css(
*{box-sizing:border-box}
html{scroll-padding-top:7em}
body{font-family:sans-serif;margin:0 1.5em 1.5em;background:#f4f4f4;color:#222;overflow-wrap:anywhere}
[hidden]{display:none!important}
h1{font-size:1.4em;margin:.6em 0 .2em}
a{color:#0645ad}
.t,.fs{margin:.3em 0}
.fs{color:#a00}
.bar{position:sticky;top:0;z-index:1;background:#f4f4f4;padding:.5em 0;border-bottom:1px solid #ddd;
display:flex;flex-wrap:wrap;gap:.4em 1em;align-items:center}
.bar input[type=search]{flex:1 1 16em;max-width:30em;padding:.3em .5em;font-size:1em}
.bar fieldset{border:0;margin:0;padding:0;font-size:.85em}
.bar label{white-space:nowrap;margin-right:.5em}
#shown{font-size:.85em;color:#555}
nav.toc ul{columns:16em;margin:.3em 0;padding-left:1.2em}
nav.toc li{break-inside:avoid}
nav.toc .n,summary .n{color:#666;font-size:.85em}
nav.pages{margin:.5em 0}
details.g{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.3em 1em;margin:1em 0}
details.g>summary{cursor:pointer}
details.g>summary h2{display:inline;font-size:1.1em}
section.s{display:inline-block;vertical-align:top;max-width:100%;margin:.4em;padding:.4em;border:1px solid #e4e4e4}
section.s:target{outline:3px solid #e8a200}
section.s h3{font-size:.9em;margin:0 0 .2em;max-width:40em}
.m{font-size:.75em;color:#666;margin:0 0 .3em}
figure{display:inline-block;margin:.3em;padding:.3em;vertical-align:top;text-align:center;max-width:100%;
background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px;border:1px solid #ccc}
img{display:block;margin:auto;max-width:100%;height:auto}
img.px{image-rendering:pixelated}
figcaption{font-size:.75em;background:#fff;margin-top:.3em;padding:.1em .3em}
figure.e figcaption{color:#888;font-style:italic}
figcaption .fn{display:block;width:0;min-width:100%;overflow-wrap:anywhere;font-family:monospace}
details.fr>summary,details.pl>summary{cursor:pointer;font-size:.85em}
details.pl img{margin:.3em 0;border:1px solid #ccc}
details.pl a{font-size:.75em}
table{border-collapse:collapse;background:#fff}
td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:top}
)css";

// The filter: the path box and the format and colour toggles hide the
// sections that do not match, then the groups and contents entries left
// empty. On a page of contents only, the box filters the contents.
const char* const kGalleryScript = R"js(
(function(){
var q=document.getElementById('q');if(!q)return;
var all=function(s){return Array.prototype.slice.call(document.querySelectorAll(s));};
var secs=all('section.s').map(function(s){return{e:s,p:(s.getAttribute('data-p')||'').toLowerCase(),
f:s.getAttribute('data-f')||'',c:s.getAttribute('data-c')||'',g:s.closest('details.g')};});
var groups=all('details.g');
var toc=all('nav.toc li[data-g]').map(function(li){return{e:li,g:document.getElementById(li.getAttribute('data-g')),
p:(li.getAttribute('data-p')||'').toLowerCase()};});
var boxes=all('.bar input[type=checkbox]');
var shown=document.getElementById('shown');
var find=document.getElementById('find'),results=document.getElementById('results'),index=null;
// On index.html of a split gallery: the first matches of every page, as links.
function found(t){
if(!index){index=JSON.parse(find.textContent);index.sources.forEach(function(s){s.push(s[2].toLowerCase());});}
var list=document.getElementById('found'),n=0,max=300,frag=document.createDocumentFragment();
list.textContent='';results.hidden=t.length<2;if(results.hidden)return;
index.sources.forEach(function(s){if(s[3].indexOf(t)<0)return;
if(++n>max)return;var li=document.createElement('li'),a=document.createElement('a');
a.href=index.pages[s[0]]+'#s'+s[1];a.textContent=s[2];li.appendChild(a);frag.appendChild(li);});
list.appendChild(frag);
document.getElementById('found-n').textContent=n+(n===1?' source matches':' sources match')+(n>max?', the first '+max+' shown':'');
}
function apply(){
var t=q.value.trim().toLowerCase(),off={};
boxes.forEach(function(b){if(!b.checked)off[b.name+':'+b.value]=1;});
var n=0,live=new Set();
secs.forEach(function(s){var ok=(!t||s.p.indexOf(t)>=0)&&!off['f:'+s.f]&&!off['c:'+s.c];
s.e.hidden=!ok;if(ok){n++;live.add(s.g);}});
groups.forEach(function(g){g.hidden=!live.has(g);});
toc.forEach(function(x){x.e.hidden=x.g?x.g.hidden:(t!==''&&x.p.indexOf(t)<0);});
if(shown)shown.textContent=secs.length?n+' of '+secs.length+' shown':'';
if(find)found(t);
}
var timer=0;
q.addEventListener('input',function(){clearTimeout(timer);timer=setTimeout(apply,60);});
boxes.forEach(function(b){b.addEventListener('change',apply);});
function fold(open){groups.forEach(function(g){g.open=open;});}
var f=document.getElementById('fold'),u=document.getElementById('unfold');
if(f)f.addEventListener('click',function(){fold(false);});
if(u)u.addEventListener('click',function(){fold(true);});
document.addEventListener('keydown',function(e){if(e.key==='/'&&document.activeElement!==q){e.preventDefault();q.focus();}});
function reveal(){var id=decodeURIComponent(location.hash.slice(1)),e=id&&document.getElementById(id);
for(;e;e=e.parentElement)if(e.tagName==='DETAILS')e.open=true;}
window.addEventListener('hashchange',reveal);reveal();
if(q.value)apply();
})();
)js";

}  // namespace plughost
