// The pages are built in their own modules later; until then each shows its title.
export function PageTitle({ title, kicker }: { title: string; kicker?: string }) {
  return (
    <section className="page-head">
      {kicker ? <p className="kicker">{kicker}</p> : null}
      <h1 className="page-title">{title}</h1>
    </section>
  );
}
